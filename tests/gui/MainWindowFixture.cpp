/*
 * Sets up the module-wide objects the main window reads before each test and clears them after:
 * settings in UserInfo, MailStorage, MailIndex, OpenWindows and DialUpConnection. Helpers write
 * records straight into the mail index, drive the window's folder tree and message list, and read
 * records back through EmailStore cursors of their own. The window is made lazily by window(), so
 * settings a test changes before its first call take effect.
 */
#include "MainWindowFixture.h"

#include "common/MailTreeView.h"
#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageListModel.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

void MainWindowFixture::SetUp()
{
    TestEnvironment::SetUp();
    // ASSERT returns from SetUp on failure, leaving every global below unset.
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    UserInfo.set(SlotFullName, QStringLiteral("Jane Doe"));
    UserInfo.set(SlotCheckDelay, 0);
    UserInfo.set(SlotStartupInbox, false);
    UserInfo.set(SlotDirectory, dataDir() + QLatin1Char('/'));
    m_storage = std::make_unique<MyStorage>(tempPath(QStringLiteral("no-root")));
    MailStorage = m_storage.get();
    m_index = std::make_unique<EmailStore>();
    ASSERT_TRUE(m_index->Used());
    EXPECT_TRUE(m_index->SetOrder(EmailStore::OrderBoxDate));
    MailIndex = m_index.get();
    OpenWindows = &m_openWindows;
    DialUpConnection = &m_dialUp;
}

void MainWindowFixture::TearDown()
{
    // Closing ends the display windows still open.
    if (m_window)
        m_window->close();
    m_window.reset();
    DialUpConnection = nullptr;
    OpenWindows = nullptr;
    MailIndex = nullptr;
    m_index.reset();
    MailStorage = nullptr;
    m_storage.reset();
    TestEnvironment::TearDown();
}

// Uses a cursor of its own: Append, then the field puts, then Commit, with a fixed time, user,
// priority and size. EXPECT rather than ASSERT means a failed put still lets it return a record
// number.
qint64 MainWindowFixture::addMail(const StoredMail& mail)
{
    EmailStore store;
    EXPECT_TRUE(store.Append());
    EXPECT_TRUE(store.FieldPut(EmailField::BoxId, mail.box));
    EXPECT_TRUE(store.FieldPut(EmailField::Date, mail.date));
    EXPECT_TRUE(store.FieldPut(EmailField::Time, QStringLiteral("10:20:30")));
    EXPECT_TRUE(store.FieldPut(EmailField::User, QStringLiteral("ADMIN")));
    EXPECT_TRUE(store.FieldPut(EmailField::From, mail.from));
    EXPECT_TRUE(store.FieldPut(EmailField::To, mail.to));
    EXPECT_TRUE(store.FieldPut(EmailField::Subject, mail.subject));
    EXPECT_TRUE(store.FieldPut(EmailField::Unread, mail.unread));
    EXPECT_TRUE(store.FieldPut(EmailField::Sent, mail.sent));
    EXPECT_TRUE(store.FieldPut(EmailField::Priority, 3));
    EXPECT_TRUE(store.FieldPut(EmailField::Size, 2048));
    EXPECT_TRUE(
        store.FieldPut(EmailField::Header, QStringLiteral("Subject: %1\r\nFrom: %2\r\n").arg(mail.subject, mail.from)));
    EXPECT_TRUE(store.Commit());
    return store.RecNo();
}

EmailWindowMain& MainWindowFixture::window()
{
    if (!m_window)
        m_window = std::make_unique<EmailWindowMain>();
    return *m_window;
}

void MainWindowFixture::selectFolder(const QString& code)
{
    window().FolderTree()->setCurrentItem(window().FolderItem(code));
}

void MainWindowFixture::selectRows(const QList<int>& rows)
{
    QTreeView* list = window().MessageList();
    QAbstractItemModel* model = list->model();
    QItemSelection selection;
    for (int row : rows)
        selection.select(model->index(row, 0), model->index(row, MessageListModel::VisibleColumns - 1));
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current index moves with NoUpdate so the selection just made stays. An empty list clears
    // the selection and leaves the current index where it was.
    if (!rows.isEmpty())
        list->selectionModel()->setCurrentIndex(model->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

QList<qint64> MainWindowFixture::listedRecNos()
{
    QAbstractItemModel* model = window().MessageList()->model();
    // Every batch is fetched first, since the model may load rows lazily and rowCount would
    // otherwise stop at the loaded ones.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QList<qint64> recNos;
    for (int row = 0; row < model->rowCount(); ++row)
        recNos.append(
            model->data(model->index(row, MessageListModel::DateColumn), MessageListModel::RecNoRole).toLongLong());
    return recNos;
}

QVariant MainWindowFixture::fieldOf(qint64 recNo, const QString& field)
{
    EmailStore store;
    // An unknown record number gives an invalid QVariant.
    if (!store.GoTo(recNo))
        return {};
    return store.FieldGet(field);
}

QList<qint64> MainWindowFixture::recordsIn(const QString& box)
{
    EmailStore store;
    QList<qint64> found;
    for (bool more = store.GoTop(); more; more = store.Skip())
        if (store.FieldGet(EmailField::BoxId).toString() == box)
            found.append(store.RecNo());
    return found;
}
