// The tables the host creates on its first run, and the two servers that open them.
#include "TestEnvironment.h"

#include "ScriptedPrompter.h"
#include "addressbook/Contacts.h"
#include "platform/runtime/FileSync.h"
#include "platform/runtime/RunTime.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"
#include "transfer/DownloadLock.h"
#include "transfer/UidLedger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Collects table errors into errors for the test's duration and keeps the handler that was in
// place.
class DataFilesTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // SetErrorHandler returns the previous handler. TearDown puts it back because this lambda
        // captures the fixture, which is gone after the test.
        previous = DbServer::SetErrorHandler([this](const DbError& error) { errors.append(error.text()); });
    }
    void TearDown() override
    {
        DbServer::SetErrorHandler(previous);
        TestEnvironment::TearDown();
    }

    // Tests end by expecting this list empty, so a table error that no call reported as failure
    // still fails the test.
    QStringList errors;
    DbServer::ErrorHandler previous;
};

} // namespace

TEST_F(DataFilesTest, CreatesBothTablesWithTheirCompanionsOnlyWhenMissing)
{
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    for (const char* name : {"EMAIL.DBF", "EMAIL.FPT", "EMAIL.CDX", "CONTACTS.DBF", "CONTACTS.CDX"})
        EXPECT_TRUE(QFile::exists(dataDir() + QLatin1Char('/') + QLatin1String(name))) << name;
    EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral("/CONTACTS.FPT")));
    {
        // Scoped so the table is closed before CreateMissingDataFiles runs again.
        Contacts contacts;
        EXPECT_TRUE(contacts.Append());
        EXPECT_TRUE(contacts.FieldPut(QStringLiteral("CONTACT"), QStringLiteral("Ann")));
        ASSERT_TRUE(contacts.Commit());
    }
    // A second run keeps what is there.
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    Contacts contacts;
    // One record means the second call left the existing table as it was instead of creating it
    // anew.
    EXPECT_EQ(contacts.LastRec(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// New tables survive a power loss: their files reach the disk, then the folder that names
// them; tables that were there already need neither.
TEST_F(DataFilesTest, NewTablesAreSyncedWithTheirFolder)
{
    // Canonical paths let a symlinked temporary folder compare equal to the path the sync reports.
    const QString folder = QDir(dataDir()).canonicalPath();
    QStringList synced;
    QStringList presentAtFolderSync;
    // Records each synced file by name and each folder sync as "folder". At the data folder's sync
    // it also lists the files then present, which shows the tables existed before their folder was
    // synced.
    FileSync::SetObserver([&](FileSync::Target target, const QString& path) {
        if (target == FileSync::Target::File) {
            synced << QFileInfo(path).fileName();
            return;
        }
        synced << QStringLiteral("folder");
        if (QDir(path).canonicalPath() == folder)
            presentAtFolderSync = QDir(folder).entryList(QDir::Files, QDir::Name);
    });
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    const QStringList firstRun = synced;
    synced.clear();
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    // Removed before the checks, since the observer writes into locals captured by reference.
    FileSync::SetObserver({});

    ASSERT_FALSE(firstRun.isEmpty());
    // The folder sync must come after every file sync.
    EXPECT_EQ(firstRun.constLast(), QStringLiteral("folder"));
    for (const char* name : {"EMAIL.DBF", "EMAIL.FPT", "EMAIL.CDX", "CONTACTS.DBF", "CONTACTS.CDX"}) {
        EXPECT_TRUE(firstRun.contains(QLatin1String(name))) << name;
        EXPECT_TRUE(presentAtFolderSync.contains(QLatin1String(name))) << name;
    }
    EXPECT_TRUE(synced.isEmpty()) << synced.join(QLatin1Char(' ')).toStdString();
}

TEST_F(DataFilesTest, EmailStoreOpensTheMailIndexOfTheWorkingDirectory)
{
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    EmailStore store;
    ASSERT_TRUE(store.Used());
    EXPECT_EQ(store.FileName(), QStringLiteral("EMAIL.DBF"));
    EXPECT_EQ(store.GetLabel().name, QStringLiteral("EmailStore"));
    EXPECT_EQ(store.GetLabel().caption, QStringLiteral("EmailStore"));
    EXPECT_EQ(store.GetLabel().helpContext, QStringLiteral("EmailStore"));
    // BoxId holds 5 characters, such as "BOX01", and Time holds 8, such as "09:15:00"; the table
    // has 16 fields in all.
    EXPECT_EQ(store.FieldSpec(EmailField::BoxId).length, 5);
    EXPECT_EQ(store.FieldSpec(EmailField::Time).length, 8);
    EXPECT_EQ(store.FCount(), 16);

    // A new record has every field empty.
    ASSERT_TRUE(store.Append());
    ASSERT_TRUE(store.Commit());
    EXPECT_FALSE(store.FieldGet(EmailField::Sent).toBool());
    EXPECT_FALSE(store.FieldGet(EmailField::HasAttachments).toBool());
    EXPECT_EQ(store.FieldGet(EmailField::Attachments).toString(), QString());

    // Real mail fits: a long subject in any script, a big body, the header text.
    const QString subject =
        QStringLiteral("Réunion — 会議の議題について / Agenda for the quarterly review of every department");
    // A 200,000-character body shows that long text fits in the body field.
    const QString body = QString(200000, QLatin1Char('b'));
    ASSERT_TRUE(store.Append());
    EXPECT_TRUE(store.FieldPut(EmailField::BoxId, MailboxCode::Inbox));
    EXPECT_TRUE(store.FieldPut(EmailField::Date, QDate(2026, 3, 1)));
    EXPECT_TRUE(store.FieldPut(EmailField::Time, QStringLiteral("09:15:00")));
    EXPECT_TRUE(store.FieldPut(EmailField::User, QStringLiteral("ADMIN")));
    EXPECT_TRUE(store.FieldPut(EmailField::To, QStringLiteral("Ann Example <ann.example@mail.example.org>")));
    EXPECT_TRUE(store.FieldPut(EmailField::Subject, subject));
    EXPECT_TRUE(store.FieldPut(EmailField::Priority, 3));
    EXPECT_TRUE(store.FieldPut(EmailField::Size, 1234567));
    EXPECT_TRUE(store.FieldPut(EmailField::Body, body));
    EXPECT_TRUE(store.FieldPut(EmailField::Unread, true));
    ASSERT_TRUE(store.Commit());
    const qint64 recNo = store.RecNo();

    // A second store with its own handle must read what the first committed. With the BoxDate
    // order scoped to Inbox at both ends, GoTop lands on the only Inbox record, and Skip failing
    // shows there is no other.
    EmailStore other;
    ASSERT_TRUE(other.SetOrder(EmailStore::OrderBoxDate));
    ASSERT_TRUE(other.OrderTopScope(MailboxCode::Inbox));
    ASSERT_TRUE(other.OrderBottomScope(MailboxCode::Inbox));
    ASSERT_TRUE(other.GoTop());
    EXPECT_EQ(other.RecNo(), recNo);
    // Character fields come back padded, so the subject is trimmed before comparing.
    EXPECT_EQ(other.FieldGet(EmailField::Subject).toString().trimmed(), subject);
    EXPECT_EQ(other.FieldGet(EmailField::Body).toString(), body);
    EXPECT_EQ(other.FieldGet(EmailField::Priority).toLongLong(), 3);
    EXPECT_EQ(other.FieldGet(EmailField::Size).toLongLong(), 1234567);
    EXPECT_FALSE(other.Skip());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DataFilesTest, ContactsOpensTheAddressBookWithItsFieldsAndOrder)
{
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    Contacts contacts;
    ASSERT_TRUE(contacts.Used());
    EXPECT_EQ(contacts.GetLabel().name, QStringLiteral("Contacts"));
    EXPECT_EQ(contacts.GetLabel().caption, QStringLiteral("Contacts"));
    EXPECT_EQ(contacts.GetLabel().helpContext, QStringLiteral("Contacts"));
    QStringList fields;
    // Field numbers run from 1 to FCount.
    for (int i = 1; i <= contacts.FCount(); ++i)
        fields.append(contacts.FieldName(i));
    EXPECT_EQ(fields, Contacts::FieldNames());

    // These become records 1 to 6: "smith", "Smith", "Smithers", "", "Adams", "Smith".
    for (const char* name : {"smith", "Smith", "Smithers", "", "Adams", "Smith"}) {
        EXPECT_TRUE(contacts.Append());
        EXPECT_TRUE(contacts.FieldPut(QStringLiteral("CONTACT"), QString::fromLatin1(name)));
        EXPECT_TRUE(
            contacts.FieldPut(QStringLiteral("EMAIL"), QStringLiteral("%1@example.org").arg(QLatin1String(name))));
        ASSERT_TRUE(contacts.Commit());
    }
    // In contact order, the empty name (record 4) comes first. Seek takes a key prefix and is
    // case-sensitive: "Smi" lands on record 2, not on "smith" in record 1. A seek that fails
    // leaves the table at Eof.
    ASSERT_TRUE(contacts.SetOrder(Contacts::OrderContact));
    ASSERT_TRUE(contacts.GoTop());
    EXPECT_EQ(contacts.RecNo(), 4) << "the empty name comes first";
    ASSERT_TRUE(contacts.Seek(QStringLiteral("Smi")));
    EXPECT_EQ(contacts.RecNo(), 2);
    // CONTACT is a 60-character field, so the value read is padded with spaces.
    EXPECT_EQ(contacts.FieldGet(QStringLiteral("CONTACT")).toString(), QStringLiteral("Smith").leftJustified(60));
    ASSERT_TRUE(contacts.Skip());
    EXPECT_EQ(contacts.RecNo(), 6) << "equal names in record order";
    EXPECT_FALSE(contacts.Seek(QStringLiteral("SMI")));
    EXPECT_TRUE(contacts.Eof());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DataFilesTest, AMissingTableIsShownToTheUserNamingTheFile)
{
    // Puts the previous handler back so the errors take the route that ShowTableErrorsToUser sets,
    // to the prompter.
    DbServer::SetErrorHandler(previous);
    ShowTableErrorsToUser();
    ScriptedPrompter prompter;
    // No data files were created here, so opening Contacts must show this message and title.
    // scriptUsedUp confirms the scripted error was shown.
    prompter.expectError(QStringLiteral("Open on CONTACTS.DBF: the file CONTACTS.DBF is missing"),
                         QStringLiteral("Data File Error"));
    Contacts contacts;
    EXPECT_FALSE(contacts.Used());
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(DataFilesTest, TheDataFolderAndEveryFileInItAreForTheirOwnerOnly)
{
    // The folder lies two levels below dataDir and is created by MakePrivateFolders. The data
    // files, a saved attachment, a UID ledger and a download lock are then written inside it, and
    // the block closes them before permissions are read.
    const QString folder = dataDir() + QStringLiteral("/new/data");
    ASSERT_TRUE(MakePrivateFolders(folder));
    ASSERT_TRUE(CreateMissingDataFiles(folder));
    {
        MyStorage storage(folder);
        // A multipart message with one attachment, a.txt.
        CEmail email(
            QByteArray("From: a@x.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                       "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: text/plain; name=a.txt\r\n"
                       "Content-Disposition: attachment; filename=a.txt\r\n\r\nalpha\r\n--b--\r\n"),
            nullptr);
        ASSERT_EQ(email.AttachmentCount(), 1);
        ASSERT_TRUE(storage.SaveAttachments(email, false));
        const AccountKey account(QStringLiteral("pop.example.org"), QStringLiteral("ann"));
        UidLedger ledger(folder, account);
        ledger.Add(QStringLiteral("id-1"));
        ASSERT_TRUE(ledger.Save());
        const DownloadLock lock(folder, account);
    }
    QStringList entries;
    // The walk starts at "new", so "data" and everything beneath it are checked, hidden and system
    // entries included.
    for (QDirIterator it(dataDir() + QStringLiteral("/new"),
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QFileInfo info(it.next());
        // Folders must be 0700 and files 0600. lstat reads a link itself rather than its target,
        // and the 0777 mask drops the file-type bits.
        const mode_t expected = info.isDir() ? 0700 : 0600;
        struct stat status
        { };
        ASSERT_EQ(::lstat(QFile::encodeName(info.filePath()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, expected) << info.filePath().toStdString();
        entries.append(info.fileName());
    }
    EXPECT_TRUE(entries.contains(QStringLiteral("EMAIL.DBF")));
    EXPECT_TRUE(entries.contains(QStringLiteral("Data")));
    // filter matches by substring, so a stored name with extra text around "UIDL-" or "a.txt"
    // still counts.
    EXPECT_GE(entries.filter(QStringLiteral("UIDL-")).size(), 1) << entries.join(u' ').toStdString();
    EXPECT_GE(entries.filter(QStringLiteral("a.txt")).size(), 1) << entries.join(u' ').toStdString();
}

TEST_F(DataFilesTest, MakingPrivateFoldersLeavesExistingFoldersAsTheyAre)
{
    const QString open = dataDir() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    // Makes an existing folder readable by others, so any change MakePrivateFolders made to it
    // would show.
    ASSERT_TRUE(QFile::setPermissions(open, QFile::permissions(open) | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QFileDevice::Permissions before = QFile::permissions(open);
    EXPECT_TRUE(MakePrivateFolders(open));
    EXPECT_EQ(QFile::permissions(open), before);
    writeTextFile(dataDir() + QStringLiteral("/plain"), "x");
    // A path that is a regular file fails, and so does a path that would have to be created below
    // one.
    EXPECT_FALSE(MakePrivateFolders(dataDir() + QStringLiteral("/plain")));
    EXPECT_FALSE(MakePrivateFolders(dataDir() + QStringLiteral("/plain/below")));
}
