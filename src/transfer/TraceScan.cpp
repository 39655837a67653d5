/*
 * Reads the trace lines of the index records after the ledger's checked coverage, then moves the
 * coverage to the last record. When the fingerprint no longer matches, the scan starts again at
 * record 1.
 */
#include "transfer/TraceScan.h"

#include "store/IndexRecords.h"
#include "transfer/UidTrace.h"

void TraceScan::CatchUp(UidLedger& ledger, IndexRecords& index, const UidTrace& trace)
{
    const qint64 last = index.LastRec();
    for (qint64 recNo = FirstUncovered(ledger.Covered(), index); recNo <= last; ++recNo)
        if (const std::optional<QString> header = index.Header(recNo))
            ledger.Add(trace.IdIn(*header));
    // Set after the loop: a scan that ends early leaves the old coverage, and the next run reads
    // those records again.
    ledger.SetCovered(CoverageOf(index));
}

UidLedger::Coverage TraceScan::CoverageOf(IndexRecords& index)
{
    const qint64 last = index.LastRec();
    const QString digest = last > 0 ? index.Digest(last) : QString();
    if (digest.isEmpty())
        return {};
    return {last, digest};
}

qint64 TraceScan::FirstUncovered(const UidLedger::Coverage& coverage, IndexRecords& index)
{
    // With coverage {120, f} and LastRec 150, Digest(120) == f gives 121. After a pack leaves 90
    // records, 120 > 90 gives 1.
    const bool fits =
        coverage.recNo > 0 && coverage.recNo <= index.LastRec() && index.Digest(coverage.recNo) == coverage.fingerprint;
    return fits ? coverage.recNo + 1 : 1;
}
