#include "TestEndpoints.h"
#include "TransferFixture.h"

#include "platform/table/TableError.h"
#include "platform/table/TableFile.h"
#include "store/MailService.h"
#include "transfer/MailTransfer.h"
#include "transfer/MyPop.h"
#include "transfer/PopDownload.h"
#include "transfer/UidLedger.h"

namespace {

class PopDownloadTest : public TransferFixture
{
protected:
    bool inLedger(const QString& id)
    {
        UidLedger ledger = MailTransfer::AccountLedger(PopAccountFromSettings());
        EXPECT_TRUE(ledger.Load());
        return ledger.Contains(id);
    }
};

// The transfer core deletes on the server only what is stored: a message it could not
// retrieve gets no DELE; a message stored before is not fetched again and may be deleted.
TEST_F(PopDownloadTest, DeletesOnlyWhatIsStoredAndNeverStoresTwice)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("UIDL").send("+OK\r\n1 uid-one\r\n2 uid-two\r\n.");
    server.expect("RETR 1").send("-ERR gone");
    retrScript(server, 2, "two");
    server.expect("DELE 2").send("+OK");
    server.expect("QUIT").send("+OK bye");
    server.acceptNext();
    logOnScript(server);
    server.expect("UIDL").send("+OK\r\n1 uid-two\r\n.");
    server.expect("DELE 1").send("+OK");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    {
        MyPop pop(nullptr, popAt(server.hostAndPort()));
        ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        PopDownload download(pop, MailService(), MailTransfer::AccountLedger(PopAccountFromSettings()));
        const ServerIds ids = download.ListIds();
        EXPECT_EQ(download.Fetch(1, ids.IdOf(1)), PopDownload::Fetched::NotRetrieved);
        EXPECT_FALSE(download.Delete(1)) << "not stored: no DELE";
        EXPECT_EQ(download.Fetch(2, ids.IdOf(2)), PopDownload::Fetched::Stored);
        EXPECT_TRUE(download.Delete(2));
        EXPECT_TRUE(download.Finish());
        EXPECT_TRUE(pop.Disconnect());
    }
    EXPECT_TRUE(inLedger(QStringLiteral("uid-two")));
    EXPECT_FALSE(inLedger(QStringLiteral("uid-one")));
    {
        MyPop pop(nullptr, popAt(server.hostAndPort()));
        ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        PopDownload download(pop, MailService(), MailTransfer::AccountLedger(PopAccountFromSettings()));
        const ServerIds ids = download.ListIds();
        EXPECT_EQ(download.Fetch(1, ids.IdOf(1)), PopDownload::Fetched::StoredBefore);
        EXPECT_TRUE(download.Delete(1));
        EXPECT_TRUE(download.Finish());
        EXPECT_TRUE(pop.Disconnect());
    }
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"two"});
}

// QUIT makes the server remove what DELE marked: a download that stored a message since
// it last made its store durable ends without QUIT, so that nothing is removed on the
// server before it is safe here; after Finish, QUIT is sent.
TEST_F(PopDownloadTest, QuitOnlyOnceWhatWasStoredIsDurable)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("UIDL").send("+OK\r\n1 uid-one\r\n.");
    retrScript(server, 1, "one");
    // A QUIT here would be a line sent during the stall.
    server.expect("DELE 1").send("+OK").stall();
    server.acceptNext();
    logOnScript(server);
    server.expect("UIDL").send("+OK\r\n1 uid-one\r\n2 uid-two\r\n.");
    retrScript(server, 2, "two");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished ? "finished" : "not finished");
        MyPop pop(nullptr, popAt(server.hostAndPort()));
        ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        PopDownload download(pop, MailService(), MailTransfer::AccountLedger(PopAccountFromSettings()));
        const ServerIds ids = download.ListIds();
        const int number = finished ? 2 : 1;
        EXPECT_EQ(download.Fetch(number, ids.IdOf(number)), PopDownload::Fetched::Stored);
        if (finished)
            EXPECT_TRUE(download.Finish());
        else
            EXPECT_TRUE(download.Delete(number));
        EXPECT_EQ(download.Quit(), finished);
        EXPECT_FALSE(pop.IsConnected());
    }
    server.finish();
}

// What is stored waits for the next checkpoint, which commits all of it in one go: before
// it the table is not written and no list shows the messages, and a checkpoint of four
// messages writes the table as often as one of a single message.
TEST_F(PopDownloadTest, ACheckpointCommitsEverythingStoredSinceTheLastInOneGo)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("UIDL").send("+OK\r\n1 uid-1\r\n2 uid-2\r\n3 uid-3\r\n4 uid-4\r\n5 uid-5\r\n.");
    for (int n = 1; n <= 5; ++n)
        retrScript(server, n, QStringLiteral("m%1").arg(n));
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    int writes = 0;
    TableFile::setBeforeWriteHook([&writes] { ++writes; });
    {
        MyPop pop(nullptr, popAt(server.hostAndPort()));
        ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        PopDownload download(pop, MailService(), MailTransfer::AccountLedger(PopAccountFromSettings()));
        const ServerIds ids = download.ListIds();
        QStringList shown;
        const auto checkpointWrites = [&](const QList<int>& numbers) {
            for (const int n : numbers)
                EXPECT_EQ(download.Fetch(n, ids.IdOf(n)), PopDownload::Fetched::Stored) << n;
            EXPECT_EQ(writes, 0) << "the table was written before the checkpoint";
            EXPECT_EQ(subjectsIn(MailboxCode::Inbox), shown) << "a list shows a message before the checkpoint";
            EXPECT_TRUE(download.Finish());
            for (const int n : numbers)
                shown.append(QStringLiteral("m%1").arg(n));
            EXPECT_EQ(subjectsIn(MailboxCode::Inbox), shown);
            return std::exchange(writes, 0);
        };
        const int one = checkpointWrites({1});
        const int four = checkpointWrites({2, 3, 4, 5});
        EXPECT_GT(one, 0);
        EXPECT_EQ(four, one) << "the table is written per message";
        EXPECT_TRUE(download.Quit());
    }
    TableFile::setBeforeWriteHook(nullptr);
    server.finish();
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(inLedger(QStringLiteral("uid-%1").arg(n))) << n;
}

// A checkpoint that cannot write the table (a full disk) lets nothing be deleted on the
// server; what it could not commit is not stored later behind the ledger's back either: the
// next download stores the message once.
TEST_F(PopDownloadTest, WhatAFailedCheckpointCouldNotCommitIsStoredOnceByTheNextDownload)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("UIDL").send("+OK\r\n1 uid-1\r\n.");
    retrScript(server, 1, "m1");
    server.acceptNext();
    logOnScript(server);
    server.expect("UIDL").send("+OK\r\n1 uid-1\r\n.");
    retrScript(server, 1, "m1");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    {
        MyPop pop(nullptr, popAt(server.hostAndPort()));
        ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        PopDownload download(pop, MailService(), MailTransfer::AccountLedger(PopAccountFromSettings()));
        const ServerIds ids = download.ListIds();
        EXPECT_EQ(download.Fetch(1, ids.IdOf(1)), PopDownload::Fetched::Stored);
        TableFile::setBeforeWriteHook([] { throw TableError(QStringLiteral("no space left on the device")); });
        EXPECT_FALSE(download.Finish());
        EXPECT_FALSE(download.Quit()) << "QUIT after a failed checkpoint";
    }
    TableFile::setBeforeWriteHook(nullptr);
    EXPECT_FALSE(inLedger(QStringLiteral("uid-1")));
    {
        MyPop pop(nullptr, popAt(server.hostAndPort()));
        ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        PopDownload download(pop, MailService(), MailTransfer::AccountLedger(PopAccountFromSettings()));
        const ServerIds ids = download.ListIds();
        EXPECT_EQ(download.Fetch(1, ids.IdOf(1)), PopDownload::Fetched::Stored);
        EXPECT_TRUE(download.Finish());
        EXPECT_TRUE(download.Quit());
    }
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"m1"});
}

} // namespace
