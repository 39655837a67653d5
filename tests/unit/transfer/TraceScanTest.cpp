// The catch-up of a ledger from the trace lines of the mail index.
#include "TransferFixture.h"

#include "platform/mail/CEmail.h"
#include "store/EmailStore.h"
#include "store/IndexRecords.h"
#include "transfer/AccountKey.h"
#include "transfer/TraceScan.h"
#include "transfer/UidLedger.h"
#include "transfer/UidTrace.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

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
        UidTrace(dataDir(), account).Stamp(email, id);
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
    IndexRecords cursor;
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
        TraceScan::CatchUp(ledger, cursor, UidTrace(dataDir(), ann));
        EXPECT_EQ(idsIn(ledger), row.found);
        EXPECT_EQ(ledger.Covered(), TraceScan::CoverageOf(cursor));
        EXPECT_EQ(ledger.Covered().recNo, 4);
    }
}

// A record whose header begins with a trace line that the client did not write proves
// nothing: a sender can put any line at the top of a message that is stored without a
// trace line of its own (its ID not unique), and the tag of the earlier trace lines could
// be computed by anyone from the host and account names.
TEST_F(TraceScanTest, LinesTheClientDidNotWriteProveNothing)
{
    const QString computable = ann.Hash().left(16);
    const QString forged[] = {
        QStringLiteral("X-UIDL: victim (%1)\n").arg(computable),
        QStringLiteral("X-UIDL: victim (%1)\n").arg(QString(32, QLatin1Char('0'))),
    };
    for (const QString& line : forged) {
        CEmail email(message(QStringLiteral("forged")), MailStorage);
        email.SetMailHeader(line + email.MailHeader());
        ASSERT_GT(MailIndex->AddReceivedEmail(email), 0) << MailIndex->StoreError().toStdString();
    }
    storeTraced(ann, QStringLiteral("u1"));

    UidLedger ledger(dataDir(), ann);
    IndexRecords cursor;
    TraceScan::CatchUp(ledger, cursor, UidTrace(dataDir(), ann));
    EXPECT_FALSE(ledger.Contains(QStringLiteral("victim")));
    EXPECT_TRUE(ledger.Contains(QStringLiteral("u1")));
}

class UidTraceTest : public TestEnvironment
{
protected:
    const AccountKey ann{QStringLiteral("pop.example.org"), QStringLiteral("ann")};
};

// The trace line is keyed with a secret of the data directory, made there on first use and
// readable by the user alone: it names its ID only for the account and data directory that
// wrote it, and only the ID it was written for.
TEST_F(UidTraceTest, ReadsOnlyTheLinesItWroteItselfAtTheTop)
{
    const UidTrace trace(dataDir(), ann);
    CEmail email(QByteArray("From: a@x.org\r\nSubject: s\r\n\r\nbody\r\n"), nullptr);
    trace.Stamp(email, QStringLiteral("id-7"));
    const QString header = email.MailHeader();
    EXPECT_TRUE(header.startsWith(QStringLiteral("X-UIDL: id-7 (")));
    EXPECT_EQ(trace.IdIn(header), QStringLiteral("id-7"));
    EXPECT_EQ(
        UidTrace(dataDir(), AccountKey(QStringLiteral("POP.example.org:995"), QStringLiteral("ann"))).IdIn(header),
        QStringLiteral("id-7"));
    EXPECT_EQ(UidTrace(dataDir(), AccountKey(QStringLiteral("pop.example.org"), QStringLiteral("bob"))).IdIn(header),
              QString());
    EXPECT_EQ(trace.IdIn(QStringLiteral("Subject: s\n") + header), QString()) << "only the first line counts";

    QString otherId = header;
    otherId.replace(QStringLiteral("X-UIDL: id-7 "), QStringLiteral("X-UIDL: id-8 "));
    EXPECT_EQ(trace.IdIn(otherId), QString()) << "the tag of one ID does not speak for another";

    const QString elsewhere = tempPath(QStringLiteral("other-data"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    EXPECT_EQ(UidTrace(elsewhere, ann).IdIn(header), QString()) << "a message imported from another data directory";

    const QFileInfoList secrets = QDir(dataDir()).entryInfoList({QStringLiteral("UIDL-key*")}, QDir::Files);
    ASSERT_EQ(secrets.size(), 1);
    EXPECT_EQ(QFile::permissions(secrets.first().filePath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The tag is the HMAC-SHA256 of the account's hash, a line end and the ID, keyed with the
    // secret, in 32 hex digits, whatever was tagged before: the lines in the mail index keep
    // counting.
    QFile secret(secrets.first().filePath());
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    const QByteArray key = secret.readAll();
    for (const QString& id : {QStringLiteral("id-8"), QStringLiteral("id-7")}) {
        CEmail next(QByteArray("From: a@x.org\r\nSubject: s\r\n\r\nbody\r\n"), nullptr);
        trace.Stamp(next, id);
        const QByteArray tag = QMessageAuthenticationCode::hash((ann.Hash() + QLatin1Char('\n') + id).toUtf8(), key,
                                                                QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(32);
        EXPECT_TRUE(next.MailHeader().startsWith(QStringLiteral("X-UIDL: ") + id + QStringLiteral(" (") +
                                                 QString::fromLatin1(tag) + QStringLiteral(")\n")))
            << next.MailHeader().toStdString();
    }
}

} // namespace
