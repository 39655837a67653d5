#pragma once

#include "platform/Export.h"
#include "transfer/UidLedger.h"

class IndexRecords;
class UidTrace;

// Catches a UidLedger up with the mail index: adds the IDs that the trace lines (UidTrace)
// of the records after the ledger's coverage name, then covers the ledger up to the last
// record. The record the coverage ends on must still carry the fingerprint noted for it;
// when it does not (the table was packed or replaced since), every record is read again.
// Records marked deleted are read too: their messages were stored all the same.
class ORVEX_EXPORT TraceScan
{
public:
    static void CatchUp(UidLedger& ledger, IndexRecords& index, const UidTrace& trace);
    // The coverage that ends on the last record of index as it is now.
    static UidLedger::Coverage CoverageOf(IndexRecords& index);

private:
    // The first record whose trace line the ledger may not know.
    static qint64 FirstUncovered(const UidLedger::Coverage& coverage, IndexRecords& index);
};
