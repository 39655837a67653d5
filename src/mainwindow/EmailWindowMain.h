#pragma once

#include "common/CommandMenuTarget.h"
#include "common/MainWindowCommands.h"
#include "platform/Export.h"
#include "transfer/SessionStatusOwner.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class CheckTimer;
class CommandGate;
class MailTransfer;
class MainWindowTransferOwner;
class ListSelection;
class Mailbox;
class MainToolBar;
class MessageCommands;
class ListFinder;
class MailTreeView;
class MessageFilterModel;
class MessageListModel;
class NewMailCommands;
class QLabel;
class QModelIndex;
class QTreeView;
class QTreeWidgetItem;
class QuickFilterBar;
class ReplyMenu;

namespace Ui {
class EmailWindowMain;
}

// The window the host opens on the user's mail: the folder tree (a top item and the four
// mailboxes) on the left, the messages of the selected mailbox on the right under a
// header line, the tool bar above and the status bar with a clock below. It works on the
// mailbox service (MailService: the module-wide MailIndex), MailStorage, OpenWindows,
// DialUpConnection and UserInfo, which must exist before it is created.
//
// Tool bar buttons carry their command id as QAction::data() and run MenuCommand with it;
// every command stops the check timer, runs once and arms the timer again, also when it is
// reached from the list's context menu (which runs the slots of its items' names) or from
// another window (through MainWindowCommands). A tick of the timer while a command runs starts nothing. Keys: Ctrl+N new,
// Ctrl+R reply, Ctrl+Shift+R reply to all, Ctrl+L forward, F5 send and receive, each while
// its button is enabled; in the message list Enter reads and Delete deletes the selection.
//
// One transfer at a time: while send-and-receive, a download, the header inspection or a
// send runs (TransferRunning, announced by TransferRunningChanged), every command that
// would touch the mail index or start another transfer is refused with a box, and the
// message windows disable theirs. A command that asks a question first keeps the identity
// of its message (MessageRef) and finds it again after the answer; a message gone by then
// is reported and left alone.
//
// The window opens at the size it was closed at the last time (kept in the settings).
//
// The message list is a view over MessageListModel: the rows of the selected mailbox
// (MailboxListing), read in batches as the list scrolls. Above it the quick filter (Ctrl+F,
// Ctrl+K) narrows the rows to the messages that match, and a click on a column header sorts
// by it (MessageFilterModel, ListFinder). A row finds its message through the filter's
// mapping (the record number its E_DATE column keeps).
class ORVEX_EXPORT EmailWindowMain : public QMainWindow,
                                     public MainWindowCommands,
                                     public SessionStatusOwner,
                                     public CommandMenuTarget
{
    Q_OBJECT
    Q_PROPERTY(QString MAILBOX READ Mailbox WRITE SetMailbox)
    Q_PROPERTY(QString CATTACH MEMBER m_attach)
    Q_PROPERTY(QStringList CATTACHNAME MEMBER m_attachNames)
    Q_PROPERTY(QObject* OCALLWINDOW READ CallWindow WRITE SetCallWindow)
    Q_PROPERTY(bool TransferRunning READ TransferRunning NOTIFY TransferRunningChanged)

public:
    // Command ids of the tool bar buttons and of the Reply drop-down.
    enum Command {
        CmdNewMail = 20771,
        CmdAddAddress = 20772,
        CmdReplyMenu = 20773,
        CmdForward = 20774,
        CmdEndWindow = 20775,
        CmdConfig = 20776,
        CmdSendReceive = 20777,
        CmdDelete = 20778,
        CmdEmptyDeleted = 20779,
        CmdHelpAbout = 20780,
        CmdImport = 20783,
        CmdReply = 26766,
        CmdReplyAll = 26767,
    };
    // The check timer's id; the settings' check delay (slot 10) is its period in minutes.
    static constexpr int CheckTimerId = 500;

    // Arguments as the form-window base takes them; only the owner is used.
    explicit EmailWindowMain(QWidget* owner = nullptr, int controlId = 0, QObject* server = nullptr,
                             const QVariant& extra = QVariant());
    ~EmailWindowMain() override;

    QString Mailbox() const { return m_mailbox; }
    void SetMailbox(const QString& code) { m_mailbox = code; }
    QObject* CallWindow() const { return m_callWindow; }
    void SetCallWindow(QObject* window) { m_callWindow = window; }
    // The files NewOrvexMail attaches (CATTACHNAME).
    void SetAttachNames(const QStringList& files) { m_attachNames = files; }

    // The controls, for the windows and tests that drive this one.
    QLabel* HeaderLine() const;
    QTreeView* MessageList() const;
    MailTreeView* FolderTree() const;
    MessageListModel* MessageModel() const { return m_model; }
    // The rows the list shows, filtered and sorted; its rows are the list's rows.
    MessageFilterModel* ListedRows() const { return m_rows; }
    QuickFilterBar* FilterBar() const { return m_filterBar; }
    // The folder item of a mailbox code ("ROOT" for the top item); null for another code.
    QTreeWidgetItem* FolderItem(const QString& code) const;
    // The record numbers of the selected rows, first selected first.
    QList<qint64> SelectedRecNos() const;
    // The check timer (id 500), to see how it is armed.
    const CheckTimer& CheckTimerState() const { return *m_checkTimer; }
    bool TransferRunning() const;
    ReplyMenu* ReplyDropDown() const { return m_replyMenu; }

public Q_SLOTS:
    // Runs the command of a tool bar button or menu item by its id (ids above).
    void MenuCommand(int commandId);

    // Shows the messages of a folder item; without one, of the tree's selected folder.
    void FillListView(QTreeWidgetItem* item = nullptr);
    // Enables Reply, Forward, Empty and Delete as the folder allows; without an item
    // nothing changes.
    void SetMenuAvailable(QTreeWidgetItem* item = nullptr);

    // Compose windows: a new message, the host's new message with CATTACHNAME attached,
    // and messages made from the selected one.
    void NewMail();
    void NewOrvexMail();
    // A new message filled from a mailto: link (recipients, subject, body); any other text
    // opens nothing.
    void NewMailTo(const QString& link);
    void MailReply();
    void MailReplyAll();
    void MailForward();
    void MailNewFrom();
    // The same for the message of record recNo: a display window answers its own message.
    void MailReply(qint64 recNo);
    void MailReplyAll(qint64 recNo);
    void MailForward(qint64 recNo);
    void MailNewFrom(qint64 recNo);

    // Marks the selected message read and opens it in a display window.
    void MailRead();
    // Selects the message listed after (before) the one of record recNo and reads it as
    // MailRead does; a display window steps through the list with them. False when recNo
    // is not listed, has no neighbour there, or no window was opened.
    bool MailReadNext(qint64 recNo);
    bool MailReadPrevious(qint64 recNo);
    // Deletes the message of a list row, given by its record number (0: the selected
    // row), or all selected rows when several are selected and none is given.
    void EMailDelete(qint64 recNo = 0);
    // Asks, then moves the message of record recNo to the Deleted folder, or deletes it
    // for good when the Deleted folder is shown. The display window calls it with the
    // record it shows.
    void DeleteSingle(qint64 recNo);
    void DeleteSelected(int count);
    void EmptyDeleted();
    void ToggleRead();
    void FileSaveAs();
    void ImportMail();
    void ShowEmailProperties();
    void AddAddress();
    void RegisterEmailClient();

    // The periodic mail check (timer id 500): armed from settings slot 10, in minutes;
    // while a command runs, the command arms it when it ends.
    void SetMyTimer();
    void KillTheTimer();

    // Mail transfer.
    void SendReceive();
    void CheckEmails();
    void CheckEmailHeaders();
    void SendAllMail();
    bool SendEmails(const QList<qint64>& recNos, qint64 total);
    bool SendEmails(qint64 recNo);
    bool SendEmails();
    // A session's status report, shown in the status bar, as SessionStatus. Returns true.
    bool InternetStatus(int code, const QString& text);
    // On a first start, when no POP3 or SMTP server is configured: says so in the status
    // line and opens the configuration dialog (window-modal, without waiting for it).
    // Does nothing once a server is configured. The host calls it once, after show. Once
    // the configuration is stored, the window shows the account (ShowAccount).
    void FirstRun();
    // Shows the account of the settings as they are now: the full name in the tree's top
    // item and, while no folder is open, in the header line; once a server is configured
    // the status line no longer says that no account is set up.
    void ShowAccount();

    void EndWindow();

public:
    // What the other windows ask of this one: each runs the slot of the same meaning above.
    QWidget* Window() override;
    QString ShownMailbox() const override;
    bool TransferInProgress() const override;
    QMetaObject::Connection WatchTransfer(QObject* context, std::function<void(bool)> onChange) override;
    void AnswerMessage(Answer answer, qint64 recNo) override;
    bool ReadNextMessage(qint64 recNo) override;
    bool ReadPreviousMessage(qint64 recNo) override;
    void DeleteMessage(qint64 recNo) override;
    bool SendMessage(qint64 recNo) override;
    void OpenAddressBook() override;
    void RestartCheckTimer() override;
    // A session's status report, shown in the status bar. Returns true.
    bool SessionStatus(const MailStatusReport& report) override;
    // The items of the list's context menu and of the Reply drop-down.
    bool RunMenuItem(int id) override;

Q_SIGNALS:
    // A mail transfer began (true) or ended (false).
    void TransferRunningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PostInit();
    void BuildTree();
    void BuildList();
    void TreeViewSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void TreeViewItemExpanded(QTreeWidgetItem* item, bool expanded);
    void ListViewMouseButtonDoubleClick(const QModelIndex& index);
    void SetHeaderText(const QString& text);
    // Reads the message step rows away from the one of record recNo.
    bool MailReadBeside(qint64 recNo, int step);
    // A tick of the check timer: send-and-receive, unless a command is running. While
    // another window of the client has the keyboard, the tick waits until the keyboard
    // comes back to this window or leaves the client; a command in between drops it.
    void CheckTimerTick();
    bool AnotherWindowHasTheKeyboard() const;
    // The keyboard went to another window (or none): runs a tick that waited for it.
    void KeyboardMoved();
    // True, after saying so, while a transfer runs.
    bool RefusedDuringTransfer() const;
    // Tool bar buttons that start transfers or change messages are off during a transfer.
    void HoldDuringTransfer(bool running);
    void EndOpenWindows();

    std::unique_ptr<Ui::EmailWindowMain> m_ui;
    ::Mailbox& m_mailService;
    MessageListModel* m_model = nullptr;
    std::unique_ptr<ListSelection> m_selection;
    std::unique_ptr<MessageCommands> m_commands;
    std::unique_ptr<MainToolBar> m_toolBar;
    MessageFilterModel* m_rows = nullptr;
    ListFinder* m_finder = nullptr;
    QuickFilterBar* m_filterBar = nullptr;
    QLabel* m_filterCount = nullptr;
    std::unique_ptr<NewMailCommands> m_newMail;
    std::unique_ptr<MainWindowTransferOwner> m_transferOwner;
    std::unique_ptr<MailTransfer> m_transfer;
    CheckTimer* m_checkTimer = nullptr;
    CommandGate* m_gate = nullptr;
    ReplyMenu* m_replyMenu = nullptr;
    QLabel* m_statusMessage = nullptr;
    QLabel* m_clock = nullptr;
    bool m_tickWaiting = false;
    QString m_mailbox = QStringLiteral("ROOT");
    QString m_attach;
    QStringList m_attachNames;
    QPointer<QObject> m_callWindow;
};
