#include "transfer/TraceScan.h"

#include "store/EmailStore.h"
#include "transfer/UidTrace.h"

#include <QCryptographicHash>

void TraceScan::CatchUp(UidLedger& ledger, EmailStore& index, const UidTrace& trace)
{
    const qint64 last = index.LastRec();
    for (qint64 recNo = FirstUncovered(ledger.Covered(), index); recNo <= last; ++recNo)
        if (index.GoTo(recNo))
            ledger.Add(trace.IdIn(index.FieldGet(EmailField::Header).toString()));
    ledger.SetCovered(CoverageOf(index));
}

UidLedger::Coverage TraceScan::CoverageOf(EmailStore& index)
{
    const qint64 last = index.LastRec();
    if (last <= 0 || !index.GoTo(last))
        return {};
    return {last, Fingerprint(index)};
}

qint64 TraceScan::FirstUncovered(const UidLedger::Coverage& coverage, EmailStore& index)
{
    const bool fits = coverage.recNo > 0 && coverage.recNo <= index.LastRec() && index.GoTo(coverage.recNo)
        && Fingerprint(index) == coverage.fingerprint;
    return fits ? coverage.recNo + 1 : 1;
}

QString TraceScan::Fingerprint(const EmailStore& index)
{
    using namespace EmailField;
    QByteArray fields;
    for (const QString& field : {Date, Time, Size, Header})
        fields += index.FieldGet(field).toString().toUtf8() + '\x1f';
    return QString::fromLatin1(QCryptographicHash::hash(fields, QCryptographicHash::Sha1).toHex());
}
