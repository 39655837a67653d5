// The catch-up of a ledger from the trace lines of the mail index.
#include "TransferFixture.h"

#include "platform/mail/CEmail.h"
#include "store/EmailStore.h"
#include "transfer/AccountKey.h"
#include "transfer/TraceScan.h"
#include "transfer/UidLedger.h"
#include "transfer/UidTrace.h"

#include <optional>

namespace {

class TraceScanTest : public TransferFixture
{
protected:
    // Stores a received message with the trace line of id for account (none for an
    // empty id); returns its record number.
    qint64 storeTraced(const AccountKey& account, const QString& id)
    {
        CEmail email(message(id.isEmpty() ? QStringLiteral("untraced") : id), MailStorage);
        UidTrace(account).Stamp(email, id);
        const qint64 recNo = MailIndex->AddReceivedEmail(email);
        EXPECT_GT(recNo, 0) << MailIndex->StoreError().toStdString();
        return recNo;
    }

    QStringList idsIn(const UidLedger& ledger) const
    {
        QStringList ids;
        for (const char* id : {"u1", "b1", "u4"})
            if (ledger.Contains(QLatin1String(id)))
                ids << QLatin1String(id);
        return ids;
    }

    const AccountKey ann{QStringLiteral("pop.example.org"), QStringLiteral("ann")};
    const AccountKey bob{QStringLiteral("pop.example.org"), QStringLiteral("bob")};
};

// Records: 1 traced for ann, 2 traced for bob, 3 untraced, 4 traced for ann and deleted
// since. The ledger reads the records after its coverage, and all of them when the
// coverage no longer fits the table.
TEST_F(TraceScanTest, ReadsTheRecordsAfterItsCoverageOrAllWhenItNoLongerFits)
{
    storeTraced(ann, QStringLiteral("u1"));
    storeTraced(bob, QStringLiteral("b1"));
    EmailStore cursor;
    const UidLedger::Coverage afterTwo = TraceScan::CoverageOf(cursor);
    storeTraced(ann, QString());
    ASSERT_TRUE(MailIndex->GoTo(storeTraced(ann, QStringLiteral("u4"))));
    ASSERT_TRUE(MailIndex->Delete());
    ASSERT_TRUE(MailIndex->Commit());

    struct Case
    {
        const char* name;
        std::optional<UidLedger::Coverage> coverage;
        QStringList found;
    };
    const Case cases[] = {
        {"no coverage", std::nullopt, {"u1", "u4"}},
        {"covering records 1 and 2", afterTwo, {"u4"}},
        {"a record 2 that is another one now", UidLedger::Coverage{2, QStringLiteral("0123")}, {"u1", "u4"}},
        {"a record past the end", UidLedger::Coverage{9, afterTwo.fingerprint}, {"u1", "u4"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UidLedger ledger(dataDir(), ann);
        if (row.coverage)
            ledger.SetCovered(*row.coverage);
        TraceScan::CatchUp(ledger, cursor, UidTrace(ann));
        EXPECT_EQ(idsIn(ledger), row.found);
        EXPECT_EQ(ledger.Covered(), TraceScan::CoverageOf(cursor));
        EXPECT_EQ(ledger.Covered().recNo, 4);
    }
}

TEST(UidTraceTest, ReadsOnlyItsOwnAccountsLineAtTheTop)
{
    const AccountKey ann(QStringLiteral("pop.example.org"), QStringLiteral("ann"));
    const UidTrace trace(ann);
    CEmail email(QByteArray("From: a@x.org\r\nSubject: s\r\n\r\nbody\r\n"), nullptr);
    trace.Stamp(email, QStringLiteral("id-7"));
    EXPECT_TRUE(email.MailHeader().startsWith(QStringLiteral("X-UIDL: id-7 (")));
    EXPECT_EQ(trace.IdIn(email.MailHeader()), QStringLiteral("id-7"));
    EXPECT_EQ(UidTrace(AccountKey(QStringLiteral("POP.example.org:995"), QStringLiteral("ann"))).IdIn(email.MailHeader()),
              QStringLiteral("id-7"));
    EXPECT_EQ(UidTrace(AccountKey(QStringLiteral("pop.example.org"), QStringLiteral("bob"))).IdIn(email.MailHeader()),
              QString());
    EXPECT_EQ(trace.IdIn(QStringLiteral("Subject: s\n") + email.MailHeader()), QString()) << "only the first line counts";
}

} // namespace
