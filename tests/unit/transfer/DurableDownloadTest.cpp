/*
 * Tests that a POP3 download which deletes on the server makes every stored attachment file, the
 * attachment folder and the renamed UID ledger durable before the QUIT answer that lets the server
 * delete the mail. SetUp routes FileSync's observer and the window's report callback into one
 * event list, so file syncs, folder syncs and server replies can be compared by their position in
 * it. TearDown removes the observer. The first test scripts three messages and checks the order of
 * those events. The second checks that saving the ledger syncs its folder only once the new file
 * exists under its name.
 */
#include "TransferFixture.h"

#include "platform/mail/MailError.h"
#include "platform/runtime/FileSync.h"
#include "transfer/MailTransfer.h"
#include "transfer/UidLedger.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// A message with one base64 attachment, in Internet format.
QByteArray messageWithAttachment(const QString& subject)
{
    // The attachment's file name and content both come from the subject, so each message stores a
    // file of its own, for example one.bin for "one".
    return "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nDate: Mon, 7 Dec 2026 10:15:00 +0000\r\nSubject: " +
           subject.toUtf8() +
           "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nBody of " +
           subject.toUtf8() +
           "\r\n--b\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"" +
           subject.toUtf8() + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           ("Content of " + subject.toUtf8()).toBase64() + "\r\n--b--\r\n";
}

QString clean(const QString& path)
{
    // Paths are made absolute and cleaned before they are compared, so a path that FileSync
    // reports in another spelling still matches the expected one.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Everything that must survive a power loss before QUIT lets the server delete the mail:
// the files and folders made durable, and the server's answers, in the order they came.
class DurableDownloadTest : public TransferFixture
{
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        // Attachments in a folder of their own, apart from the data folder.
        ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("root"))));
        // Attachments go to a storage folder under "root", which the assertion below keeps apart
        // from the data folder, so a sync of one folder cannot pass for a sync of the other.
        m_storage = std::make_unique<MyStorage>(tempPath(QStringLiteral("root")));
        MailStorage = m_storage.get();
        ASSERT_NE(clean(MailStorage->Directory()), clean(dataDir()));
        // Each sync is recorded in call order as "file <path>" or "folder <path>".
        FileSync::SetObserver([this](FileSync::Target target, const QString& path) {
            m_events << (target == FileSync::Target::File ? QStringLiteral("file ") : QStringLiteral("folder ")) +
                            clean(path);
        });
        // Only POP replies are recorded, each with the text of the latest report, so "reply +OK
        // bye" marks the answer to QUIT.
        m_window.onReport = [this](int code) {
            if (code == MailStatus::PopReply)
                m_events << QStringLiteral("reply ") + m_window.reports.constLast().second;
        };
    }

    void TearDown() override
    {
        // The observer captures this, so it is cleared before the fixture is torn down.
        FileSync::SetObserver({});
        TransferFixture::TearDown();
    }

    qsizetype indexOf(const QString& event, qsizetype from = 0) const { return m_events.indexOf(event, from); }
    qsizetype lastIndexOf(const QString& event) const { return m_events.lastIndexOf(event); }

    QStringList m_events;
};

TEST_F(DurableDownloadTest, EveryAttachmentFileAndItsNamesAreOnTheDiskBeforeQuit)
{
    const QStringList subjects{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    FakeMailServer server;
    logOnScript(server);
    // UIDL and LIST are built from the same messages that RETR will send, and STAT gives their
    // summed size, so every size the client sees matches what it receives.
    QByteArray uidl = "+OK";
    QByteArray list = "+OK";
    qint64 total = 0;
    for (int i = 0; i < subjects.size(); ++i) {
        const qint64 size = messageWithAttachment(subjects.at(i)).size();
        total += size;
        uidl += "\r\n" + QByteArray::number(i + 1) + " uid-" + subjects.at(i).toUtf8();
        list += "\r\n" + QByteArray::number(i + 1) + ' ' + QByteArray::number(size);
    }
    server.expect("STAT").send("+OK 3 " + QByteArray::number(total));
    server.expect("UIDL").send(uidl + "\r\n.").expect("LIST").send(list + "\r\n.");
    for (int i = 0; i < subjects.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        server.expect("RETR " + n).send("+OK\r\n" + messageWithAttachment(subjects.at(i)) + ".");
        // A DELE follows each RETR, so the download must run in the mode that deletes on the
        // server.
        server.expect("DELE " + n).send("+OK marked " + n);
    }
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort(), true);

    MailTransfer(m_window).CheckEmails();
    server.finish();

    ASSERT_EQ(subjectsIn(MailboxCode::Inbox), subjects);
    const QStringList stored = QDir(MailStorage->Directory()).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), subjects.size());
    // Every durability event is judged against this position: anything after it would come too
    // late to survive a power loss.
    const qsizetype quit = indexOf(QStringLiteral("reply +OK bye"));
    ASSERT_GE(quit, 0) << m_events.join(QLatin1Char('\n')).toStdString();

    qsizetype lastFile = -1;
    for (const QString& name : stored) {
        const QString event = QStringLiteral("file ") + clean(QDir(MailStorage->Directory()).filePath(name));
        const qsizetype at = indexOf(event);
        EXPECT_GE(at, 0) << "never synced: " << name.toStdString();
        EXPECT_LT(at, quit) << "synced only after QUIT: " << name.toStdString();
        // A file synced twice would show a second, later index.
        EXPECT_EQ(lastIndexOf(event), at) << "synced more than once: " << name.toStdString();
        lastFile = std::max(lastFile, at);
    }
    // The attachment folder is looked for from the last file sync on; max with 0 keeps the start
    // from being -1, which QList would count from the end.
    const qsizetype attachmentFolder =
        indexOf(QStringLiteral("folder ") + clean(MailStorage->Directory()), std::max<qsizetype>(lastFile, 0));
    EXPECT_GT(attachmentFolder, lastFile) << "the names of the files are not synced after the files";
    EXPECT_LT(attachmentFolder, quit);
    // The data folder may be synced more than once, so the last sync is the one that must follow
    // every attachment file and precede QUIT.
    const qsizetype dataFolder = lastIndexOf(QStringLiteral("folder ") + clean(dataDir()));
    EXPECT_GT(dataFolder, lastFile) << "the ledger's new name is not synced";
    EXPECT_LT(dataFolder, quit);
    // A ledger loaded afresh from disk must hold all three UIDs.
    UidLedger ledger = MailTransfer::AccountLedger(PopAccountFromSettings());
    ASSERT_TRUE(ledger.Load());
    EXPECT_EQ(ledger.Count(), 3);
}

// The ledger's rename is made durable by a sync of the folder that holds it, once the new
// file has its name.
TEST_F(DurableDownloadTest, LedgerSaveSyncsItsFolderAfterTheRename)
{
    UidLedger ledger = MailTransfer::AccountLedger(PopAccountFromSettings());
    ASSERT_TRUE(ledger.Load());
    ledger.Add(QStringLiteral("uid-one"));
    bool namedWhenSynced = false;
    // This replaces the fixture's observer for this test only, and TearDown clears it; the flag
    // records whether the ledger file already had its name when its folder was synced.
    FileSync::SetObserver([&](FileSync::Target target, const QString& path) {
        if (target == FileSync::Target::Folder && clean(path) == clean(dataDir()))
            namedWhenSynced = QFileInfo::exists(ledger.FilePath());
    });
    ASSERT_TRUE(ledger.Save());
    EXPECT_TRUE(namedWhenSynced);
}

} // namespace
