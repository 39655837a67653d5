/*
 * Sets up, for each test, the module-wide objects that the message windows reach through globals:
 * the user's identity, message storage, the mail index, the window registry and the dial-up
 * connection. Each of them points at an instance the fixture owns inside the test's data
 * directory. TearDown releases them in reverse order. Each record helper opens its own EmailStore,
 * does one read or write and closes it, so it sees whatever the global index and the windows have
 * committed.
 */
#include "MessageWindowsFixture.h"

#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/DialUpConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

void MessageWindowsFixture::SetUp()
{
    AttachmentFixture::SetUp();
    // ASSERT ends SetUp here if the data files cannot be created, so none of the globals below get
    // set.
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    UserInfo.set(SlotEmailAddress, QStringLiteral("me@orvex.example"));
    UserInfo.set(SlotFullName, QStringLiteral("Mia Meyer"));
    // The directory slot ends in a slash, and so does the prompter's temporary path below.
    UserInfo.set(SlotDirectory, dataDir() + QStringLiteral("/"));
    m_tempFolder = makeFolder(QStringLiteral("tmp"));
    m_prompter.setTempPath(m_tempFolder + QStringLiteral("/"));
    m_mailStorage = std::make_unique<MyStorage>(makeFolder(QStringLiteral("root")));
    MailStorage = m_mailStorage.get();
    m_mailIndex = std::make_unique<EmailStore>();
    EXPECT_TRUE(m_mailIndex->SetOrder(EmailStore::OrderBoxDate));
    MailIndex = m_mailIndex.get();
    OpenWindows = &m_windows;
    DialUpConnection = &m_dialUp;
    m_main = std::make_unique<FakeMainWindow>();
}

void MessageWindowsFixture::TearDown()
{
    // Deferred deletions of closed windows run first, while the main window, the index, the
    // storage and the globals are still alive.
    flushDeletes();
    m_main.reset();
    // Each global is cleared before the object it points to is freed, so no global ever points at
    // a destroyed object.
    DialUpConnection = nullptr;
    OpenWindows = nullptr;
    MailIndex = nullptr;
    m_mailIndex.reset();
    MailStorage = nullptr;
    m_mailStorage.reset();
    AttachmentFixture::TearDown();
}

qint64 MessageWindowsFixture::storeIn(CEmail email, const QString& mailbox)
{
    EmailStore store;
    const qint64 recNo = store.AddEmailForTransmission(email);
    // A record number that is not positive fails the test and prints the store's error, but it is
    // still returned.
    EXPECT_GT(recNo, 0) << store.StoreError().toStdString();
    EXPECT_TRUE(store.FieldPut(EmailField::BoxId, mailbox));
    EXPECT_TRUE(store.Commit());
    store.Close();
    return recNo;
}

CEmail MessageWindowsFixture::storedEmail(qint64 recNo)
{
    EmailStore store;
    EXPECT_TRUE(store.GoTo(recNo));
    CEmail email = store.GetEMail();
    store.Close();
    return email;
}

QString MessageWindowsFixture::boxOf(qint64 recNo)
{
    EmailStore store;
    EXPECT_TRUE(store.GoTo(recNo));
    const QString box = store.FieldGet(EmailField::BoxId).toString();
    store.Close();
    return box;
}

qint64 MessageWindowsFixture::recordCount()
{
    EmailStore store;
    const qint64 count = store.LastRec();
    store.Close();
    return count;
}

void MessageWindowsFixture::flushDeletes()
{
    // Outside a running event loop, processEvents does not deliver DeferredDelete events, so they
    // are sent explicitly. processEvents then handles whatever those deletions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
