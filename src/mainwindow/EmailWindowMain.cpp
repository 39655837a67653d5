/*
 * The main window shows a folder tree and a message list filtered through a quick filter bar, with
 * a tool bar, a status message, a filter count and a clock. Commands from the tool bar, menus,
 * keys and other windows run through methods that each hold a CommandGate::Command for their
 * scope. The gate stops the check timer for the outermost command and re-arms it from the
 * check-delay setting when that command ends. Mail transfers also hold a Transfer, during which
 * commands that touch the mail index report the running transfer and do nothing. Picking a folder
 * stores its code in m_mailbox and refills the list model from that mailbox.
 */
#include "mainwindow/EmailWindowMain.h"

#include "ui_EmailWindowMain.h"

#include "addressbook/AddressFrombook.h"
#include "common/CommandRefusals.h"
#include "common/Container.h"
#include "common/EmailBrowserContextMenu.h"
#include "common/EndableWindow.h"
#include "common/Icons.h"
#include "common/MailTreeView.h"
#include "common/ReplyMenu.h"
#include "common/ShowButtonMenu.h"
#include "mainwindow/CheckTimer.h"
#include "mainwindow/CommandGate.h"
#include "mainwindow/EmailPropertiesDialog.h"
#include "mainwindow/ListFinder.h"
#include "mainwindow/ListSelection.h"
#include "mainwindow/MailFolders.h"
#include "mainwindow/MailtoLink.h"
#include "mainwindow/MainToolBar.h"
#include "mainwindow/MainWindowLook.h"
#include "mainwindow/MainWindowTransferOwner.h"
#include "mainwindow/MessageCommands.h"
#include "mainwindow/MessageFilterModel.h"
#include "mainwindow/MessageListModel.h"
#include "mainwindow/NewMailCommands.h"
#include "mainwindow/QuickFilterBar.h"
#include "mainwindow/StatusLineText.h"
#include "mainwindow/WholeListKeys.h"
#include "messagewindows/EmailDisplayDialog.h"
#include "platform/gui/Prompter.h"
#include "platform/mail/CEmail.h"
#include "platform/runtime/RunTime.h"
#include "settings/EmailConfig.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"
#include "settings/WindowSize.h"
#include "store/EmailStore.h"
#include "store/MailService.h"
#include "store/Mailbox.h"
#include "store/MailboxListing.h"
#include "transfer/MailTransfer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

namespace {

// Prefix of the header line while the root folder is shown; the user's full name follows it.
const QString PersonalFolderOf = QStringLiteral("Personal Folder of ");
// Shown in the status line while no server is set up. ShowAccount clears it only while this exact
// text is still there.
const QString NoAccountText =
    QStringLiteral("No mail account is set up yet: enter your servers and account in the configuration.");

QString fullName()
{
    return UserInfo.text(SlotFullName);
}

// True once a POP3 or an SMTP server is configured.
bool AccountSetUp()
{
    // A server name of spaces only counts as unset.
    return !UserInfo.text(SlotPopServer).trimmed().isEmpty() || !UserInfo.text(SlotSmtpServer).trimmed().isEmpty();
}

} // namespace

// m_transfer is built on *m_transferOwner, so the transfer owner must be created first. The int,
// QObject and QVariant arguments are ignored.
EmailWindowMain::EmailWindowMain(QWidget* owner, int, QObject*, const QVariant&)
    : QMainWindow(owner)
    , m_ui(std::make_unique<Ui::EmailWindowMain>())
    , m_mailService(MailService())
    , m_newMail(std::make_unique<NewMailCommands>(this))
    , m_transferOwner(std::make_unique<MainWindowTransferOwner>(*this))
    , m_transfer(std::make_unique<MailTransfer>(*m_transferOwner))
{
    setObjectName(QStringLiteral("EmailWindowMain"));
    auto* central = new QWidget(this);
    // The template fills a plain central widget rather than the main window itself.
    m_ui->setupUi(central);
    setCentralWidget(central);

    auto* tree = m_ui->ODCEMAILTREEVIEW;
    auto* list = m_ui->ODCEMAILLISTVIEW;
    m_filterBar = new QuickFilterBar(central);
    MainWindowLook::Arrange(*central, *m_ui->ODCFTMODE, *m_ui->ODC_STATUSFT, *tree, *m_filterBar, *list);
    m_model = new MessageListModel(std::make_unique<MailboxListing>(), this);
    m_filterCount = new QLabel(this);
    m_filterCount->setObjectName(QStringLiteral("FilterCount"));
    m_finder = new ListFinder(list, m_model, m_filterBar, m_filterCount, this);
    // The selection and the reset handlers below work on the finder's rows rather than on m_model
    // directly.
    m_rows = m_finder->Rows();
    m_filterBar->AddKeysTo(this);
    // When the filter bar signals Left, the keyboard goes back to the message list.
    connect(m_filterBar, &QuickFilterBar::Left, list, [list] { list->setFocus(Qt::OtherFocusReason); });
    m_selection = std::make_unique<ListSelection>(*list, *m_rows);
    m_commands = std::make_unique<MessageCommands>(*this, m_mailService, *m_selection, [this] { FillListView(); });

    setWindowTitle(QStringLiteral("Orvex Software Mail Client"));
    setWindowIcon(AAP_EMAIL_ICON());

    connect(tree, &QTreeWidget::currentItemChanged, this, &EmailWindowMain::TreeViewSelectionChanged);
    connect(tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { TreeViewItemExpanded(item, true); });
    connect(tree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { TreeViewItemExpanded(item, false); });
    connect(list, &QTreeView::doubleClicked, this, &EmailWindowMain::ListViewMouseButtonDoubleClick);
    // The selection is saved before each reset of the rows and restored after it, so a refresh or
    // refilter keeps it as far as ListSelection can restore it.
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_selection->Save(); });
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] { m_selection->Restore(); });

    m_checkTimer = new CheckTimer(this);
    connect(m_checkTimer, &CheckTimer::timeout, this, &EmailWindowMain::CheckTimerTick);
    // A check tick held back while another window had the keyboard is retried when the focus
    // moves.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &EmailWindowMain::KeyboardMoved);
    // The gate's callbacks use m_checkTimer, which therefore has to exist before the gate.
    m_gate = new CommandGate([this] { KillTheTimer(); }, [this] { SetMyTimer(); }, this);
    connect(m_gate, &CommandGate::transferRunningChanged, this, &EmailWindowMain::HoldDuringTransfer);
    // Qt calls the slots in connection order, so the tool bar is held or released before
    // TransferRunningChanged runs.
    connect(m_gate, &CommandGate::transferRunningChanged, this, &EmailWindowMain::TransferRunningChanged);

    PostInit();
}

EmailWindowMain::~EmailWindowMain() = default;

QLabel* EmailWindowMain::HeaderLine() const
{
    return m_ui->ODCFTMODE;
}

QTreeView* EmailWindowMain::MessageList() const
{
    return m_ui->ODCEMAILLISTVIEW;
}

MailTreeView* EmailWindowMain::FolderTree() const
{
    return m_ui->ODCEMAILTREEVIEW;
}

void EmailWindowMain::PostInit()
{
    // setParent is given the menu's own flags, because without them it would reset the flags and
    // turn the popup into a child widget.
    m_replyMenu = new ReplyMenu();
    m_replyMenu->setParent(this, m_replyMenu->windowFlags());
    m_replyMenu->SetOwner(this);
    // Every tool bar command enters through MenuCommand and so runs under the gate.
    m_toolBar = std::make_unique<MainToolBar>(*this, [this](int command) { MenuCommand(command); });
    // The list's keys open the selected message through MailRead and delete through
    // MenuCommand(CmdDelete).
    MainToolBar::AddListKeys(
        *m_ui->ODCEMAILLISTVIEW, [this] { MailRead(); }, [this] { MenuCommand(CmdDelete); });
    new WholeListKeys(m_ui->ODCEMAILLISTVIEW);

    m_statusMessage = new QLabel(this);
    m_statusMessage->setObjectName(QStringLiteral("StatusMessage"));
    m_statusMessage->setTextFormat(Qt::PlainText);
    m_clock = new QLabel(TimeText(), this);
    m_clock->setObjectName(QStringLiteral("StatusClock"));
    statusBar()->addWidget(m_statusMessage, 1);
    statusBar()->addPermanentWidget(m_filterCount);
    statusBar()->addPermanentWidget(m_clock);
    // Updates the clock label once a second.
    auto* clockTick = new QTimer(this);
    connect(clockTick, &QTimer::timeout, this, [this] { m_clock->setText(TimeText()); });
    clockTick->start(1000);

    // First size: the header line's width and the hint's height plus the list's height. That size
    // becomes the minimum, and a stored size is grown to at least that minimum.
    resize(m_ui->ODCFTMODE->width(), sizeHint().height() + m_ui->ODCEMAILLISTVIEW->height());
    setMinimumSize(size());
    if (const QSize kept = StoredWindowSize(SettingKey::MainWindowSize); kept.isValid())
        resize(kept.expandedTo(minimumSize()));

    m_ui->ODCEMAILTREEVIEW->setFrameShape(QFrame::NoFrame);
    m_ui->ODCEMAILLISTVIEW->setFrameShape(QFrame::NoFrame);
    SetMenuAvailable();
    SetHeaderText(PersonalFolderOf + fullName());
    // Arms the check timer for the first time, unless the check delay is 0.
    SetMyTimer();

    BuildTree();
    // The root is the mailbox shown before any folder is picked.
    m_mailbox = MailboxCode::Root;
    BuildList();

    // Selecting the inbox fires currentItemChanged, which fills the list for it.
    if (UserInfo.flag(SlotStartupInbox)) {
        m_ui->ODCEMAILTREEVIEW->expandItem(FolderItem(MailboxCode::Root));
        m_ui->ODCEMAILTREEVIEW->setCurrentItem(FolderItem(MailboxCode::Inbox));
    }
}

void EmailWindowMain::BuildTree()
{
    MailFolders::Build(*m_ui->ODCEMAILTREEVIEW, fullName());
}

void EmailWindowMain::BuildList()
{
    auto* list = m_ui->ODCEMAILLISTVIEW;
    MainWindowLook::SizeColumns(*list);
    // Each call attaches a newly made context menu to the list and makes this window its owner.
    auto* menu = new EmailBrowserContextMenu();
    menu->AttachTo(list);
    menu->SetOwner(this);
}

QTreeWidgetItem* EmailWindowMain::FolderItem(const QString& code) const
{
    return MailFolders::Item(*m_ui->ODCEMAILTREEVIEW, code);
}

void EmailWindowMain::SetHeaderText(const QString& text)
{
    m_ui->ODCFTMODE->setText(text);
}

// The Command held here makes every command below a nested one, so the timer is re-armed only when
// this method returns. Unknown ids are ignored.
void EmailWindowMain::MenuCommand(int commandId)
{
    CommandGate::Command command(*m_gate);
    switch (commandId) {
    case CmdNewMail: NewMail(); break;
    case CmdAddAddress: AddAddress(); break;
    case CmdConfig: {
        // The configuration dialog is modal here; only on Accepted are the captions refreshed with
        // the new name.
        EmailConfig config(this, this);
        if (config.exec() == QDialog::Accepted)
            ShowAccount();
        break;
    }
    // Drops the Reply menu under the tool bar button that has the CmdReplyMenu id.
    case CmdReplyMenu: ShowButtonMenu(this, CmdReplyMenu, m_replyMenu); break;
    case CmdReply: MailReply(); break;
    case CmdReplyAll: MailReplyAll(); break;
    case CmdForward: MailForward(); break;
    case CmdSendReceive: SendReceive(); break;
    case CmdDelete: EMailDelete(); break;
    case CmdEmptyDeleted: EmptyDeleted(); break;
    case CmdEndWindow: EndWindow(); break;
    case CmdImport: ImportMail(); break;
    default: break;
    }
}

bool EmailWindowMain::TransferRunning() const
{
    return m_gate->TransferRunning();
}

// Returns true after reporting the running transfer, so callers only need to return; without a
// transfer it reports nothing.
bool EmailWindowMain::RefusedDuringTransfer() const
{
    if (!TransferRunning())
        return false;
    ReportTransferRunning();
    return true;
}

// When the last transfer ends, the tool bar is released and its commands are allowed again for the
// current folder.
void EmailWindowMain::HoldDuringTransfer(bool running)
{
    m_toolBar->HoldDuringTransfer(running);
    if (!running)
        SetMenuAvailable(m_ui->ODCEMAILTREEVIEW->currentItem());
}

// With no focused window at all, or with this window focused, nothing else has the keyboard.
bool EmailWindowMain::AnotherWindowHasTheKeyboard() const
{
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus && focus != windowHandle();
}

// A tick during a command is dropped; the gate re-arms the timer when the command ends.
void EmailWindowMain::CheckTimerTick()
{
    if (m_gate->CommandRunning())
        return;
    // The question of send-and-receive would take the keys typed into another window.
    if (AnotherWindowHasTheKeyboard()) {
        m_tickWaiting = true;
        return;
    }
    m_tickWaiting = false;
    SendReceive();
}

void EmailWindowMain::KeyboardMoved()
{
    // Run from the event loop, once the focus change is through; a tick already run or
    // dropped meanwhile is not run again.
    if (m_tickWaiting && !AnotherWindowHasTheKeyboard())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_tickWaiting)
                    CheckTimerTick();
            },
            Qt::QueuedConnection);
}

// The previous folder gets the closed book icon and the new one the open book. With no new item,
// or the same one, the list stays as it is.
void EmailWindowMain::TreeViewSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (previous)
        previous->setIcon(0, BOOK());
    if (!current || current == previous)
        return;
    current->setIcon(0, OPENBOOK());
    m_mailbox = MailFolders::Code(*current);
    SetMenuAvailable(current);
    FillListView(current);
}

void EmailWindowMain::TreeViewItemExpanded(QTreeWidgetItem* item, bool expanded)
{
    if (expanded)
        item->setIcon(0, OPENBOOK());
    else
        item->setIcon(0, BOOK());
}

// Tool bar commands are allowed by the folder's caption text, not by its code; with no item
// nothing changes.
void EmailWindowMain::SetMenuAvailable(QTreeWidgetItem* item)
{
    if (item)
        m_toolBar->AllowForFolder(item->text(0));
}

// With no item given, the current tree item is used, and with none at all nothing happens. The
// selection is cleared and forgotten first, so the reset does not restore it in the new mailbox.
void EmailWindowMain::FillListView(QTreeWidgetItem* item)
{
    if (!item)
        item = m_ui->ODCEMAILTREEVIEW->currentItem();
    if (!item)
        return;
    const QString code = MailFolders::Code(*item);
    m_ui->ODCEMAILLISTVIEW->clearSelection();
    m_selection->Forget();
    m_model->Listing().Show(code);
    m_finder->SetMailbox(code);
    // The root shows the header with the user's name and skips the mailbox positioning and column
    // setup below.
    if (code == MailboxCode::Root) {
        SetHeaderText(PersonalFolderOf + fullName());
        m_model->refresh();
        return;
    }
    SetHeaderText(item->text(0));
    // The mailbox stands on the folder's first message, as its other users expect.
    static_cast<void>(m_mailService.First(code));
    // Only the inbox lists senders; the column header reads From there and To in every other
    // mailbox, and it is set only when the list has rows.
    m_model->SetShowsSender(code == MailboxCode::Inbox);
    m_model->refresh();
    if (m_model->rowCount() > 0)
        m_model->setHeaderData(MessageListModel::CorrespondentColumn, Qt::Horizontal,
                               code == MailboxCode::Inbox ? QStringLiteral("From") : QStringLiteral("To"));
    m_ui->ODCEMAILLISTVIEW->scrollToTop();
}

QList<qint64> EmailWindowMain::SelectedRecNos() const
{
    return m_selection->SelectedRecNos();
}

void EmailWindowMain::ListViewMouseButtonDoubleClick(const QModelIndex&)
{
    MailRead();
}

void EmailWindowMain::NewMail()
{
    CommandGate::Command command(*m_gate);
    m_newMail->NewMail();
}

// Passes on the attachment names and calling window held in members.
void EmailWindowMain::NewOrvexMail()
{
    m_newMail->NewOrvexMail(m_attachNames, m_callWindow);
}

void EmailWindowMain::NewMailTo(const QString& link)
{
    CommandGate::Command command(*m_gate);
    // A link that does not parse opens nothing.
    if (const std::optional<MailtoLink> fields = MailtoLink::Parse(link))
        m_newMail->NewMailTo(*fields);
}

// These overloads pass the selected record number to the record-number versions below.
void EmailWindowMain::MailReply()
{
    MailReply(m_selection->SelectedRecNo());
}

void EmailWindowMain::MailReplyAll()
{
    MailReplyAll(m_selection->SelectedRecNo());
}

void EmailWindowMain::MailForward()
{
    MailForward(m_selection->SelectedRecNo());
}

void EmailWindowMain::MailNewFrom()
{
    MailNewFrom(m_selection->SelectedRecNo());
}

void EmailWindowMain::MailReply(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    m_newMail->MailReply(recNo);
}

void EmailWindowMain::MailReplyAll(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    m_newMail->MailReplyAll(recNo);
}

void EmailWindowMain::MailForward(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    m_newMail->MailForward(recNo);
}

void EmailWindowMain::MailNewFrom(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    m_newMail->MailNewFrom(recNo);
}

// Opens the selected message in a display window; record 0, meaning nothing selected, does
// nothing. A received unread message is marked read first, and if the mark fails the window is not
// opened.
void EmailWindowMain::MailRead()
{
    CommandGate::Command command(*m_gate);
    const qint64 record = m_selection->SelectedRecNo();
    if (record == 0 || RefusedDuringTransfer())
        return;
    MessageRef message = m_mailService.At(record);
    const std::optional<MessageFacts> facts = m_mailService.Facts(message);
    if (!facts)
        return;
    if (facts->unread && !facts->sent) {
        if (m_mailService.MarkRead(message, true) != MailboxResult::Done)
            return;
        // Refreshes the list so that it shows the message as read.
        m_model->refresh();
    }
    CEmail email;
    // A part that cannot be read has been reported and shows as empty.
    if (m_mailService.Read(message, email) == MailboxResult::Gone)
        return;
    // The window has this one as parent and is shown maximized, captioned with the subject.
    auto* display = new EmailDisplayDialog(this, email, message.RecNo());
    display->setWindowTitle(display->OEMAIL.Subject());
    display->showMaximized();
}

bool EmailWindowMain::MailReadNext(qint64 recNo)
{
    return MailReadBeside(recNo, 1);
}

bool EmailWindowMain::MailReadPrevious(qint64 recNo)
{
    return MailReadBeside(recNo, -1);
}

// Selects the record step places from recNo and opens it. It returns true only when the number of
// open windows grew, so a refused, gone or unreadable message gives false. Example: 3 windows open
// before and 4 after gives true.
bool EmailWindowMain::MailReadBeside(qint64 recNo, int step)
{
    const qint64 record = m_selection->Beside(recNo, step);
    if (record == 0)
        return false;
    m_selection->Select({record});
    const qsizetype open = OpenWindows ? OpenWindows->Elements().size() : 0;
    MailRead();
    return OpenWindows && OpenWindows->Elements().size() > open;
}

// recNo 0 means the selection: with 3 selected, DeleteSelected(3) runs; with 1 it deletes that
// record. A given recNo such as 42 deletes only 42.
void EmailWindowMain::EMailDelete(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    const int selected = int(m_selection->SelectedRecNos().size());
    if (recNo == 0 && selected > 1) {
        DeleteSelected(selected);
        return;
    }
    DeleteSingle(recNo == 0 ? m_selection->SelectedRecNo() : recNo);
}

void EmailWindowMain::DeleteSingle(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    // Record 0 or below, meaning nothing to delete, is ignored.
    if (recNo > 0 && !RefusedDuringTransfer())
        m_commands->DeleteSingle(recNo);
}

void EmailWindowMain::DeleteSelected(int count)
{
    CommandGate::Command command(*m_gate);
    if (!RefusedDuringTransfer())
        m_commands->DeleteSelected(count, m_mailbox);
}

void EmailWindowMain::EmptyDeleted()
{
    CommandGate::Command command(*m_gate);
    // When nothing was emptied the view stays as it is; otherwise the Deleted folder is shown.
    if (RefusedDuringTransfer() || !m_commands->EmptyDeleted())
        return;
    QTreeWidgetItem* deleted = FolderItem(MailboxCode::Deleted);
    auto* tree = m_ui->ODCEMAILTREEVIEW;
    tree->setCurrentItem(deleted);
    // If Deleted was already current, no change signal fires, so the list is refilled here.
    if (tree->currentItem() == deleted)
        FillListView();
}

void EmailWindowMain::ToggleRead()
{
    CommandGate::Command command(*m_gate);
    const qint64 record = m_selection->SelectedRecNo();
    if (record == 0 || RefusedDuringTransfer())
        return;
    MessageRef message = m_mailService.At(record);
    const std::optional<MessageFacts> facts = m_mailService.Facts(message);
    // An unread message is marked read and a read one unread. Sent messages are left alone, and
    // the list refreshes only when the mark succeeds.
    if (facts && !facts->sent && m_mailService.MarkRead(message, facts->unread) == MailboxResult::Done)
        m_model->refresh();
}

void EmailWindowMain::FileSaveAs()
{
    CommandGate::Command command(*m_gate);
    if (const qint64 record = m_selection->SelectedRecNo(); record != 0)
        EmailStore::SaveStoredAs(this, m_mailService.At(record));
}

void EmailWindowMain::ImportMail()
{
    CommandGate::Command command(*m_gate);
    if (!RefusedDuringTransfer())
        m_commands->Import();
}

void EmailWindowMain::ShowEmailProperties()
{
    CommandGate::Command command(*m_gate);
    const qint64 record = m_selection->SelectedRecNo();
    if (record == 0)
        return;
    // Modal; the dialog reads the message itself and is destroyed when this returns.
    EmailPropertiesDialog dialog(this, record);
    dialog.exec();
}

void EmailWindowMain::AddAddress()
{
    CommandGate::Command command(*m_gate);
    AddressFrombook::Open(this);
}

void EmailWindowMain::RegisterEmailClient()
{
}

// Does nothing while a command runs; the gate calls this again when the last one ends. Example: a
// delay of 15 minutes starts a 900,000 ms period, and 0 leaves the timer as it was.
void EmailWindowMain::SetMyTimer()
{
    if (m_gate->CommandRunning())
        return;
    const qint64 minutes = UserInfo.number(SlotCheckDelay);
    if (minutes == 0)
        return;
    m_checkTimer->Start(minutes * 60000);
}

void EmailWindowMain::KillTheTimer()
{
    m_checkTimer->Stop();
    // Drops any tick that was waiting for the keyboard.
    m_tickWaiting = false;
}

void EmailWindowMain::SendReceive()
{
    // Unlike the methods below, a running transfer is not reported here, since timer ticks also
    // come this way.
    if (TransferRunning())
        return;
    CommandGate::Transfer transfer(*m_gate);
    m_transfer->SendReceive();
}

void EmailWindowMain::CheckEmails()
{
    if (RefusedDuringTransfer())
        return;
    CommandGate::Transfer transfer(*m_gate);
    m_transfer->CheckEmails();
}

void EmailWindowMain::CheckEmailHeaders()
{
    if (RefusedDuringTransfer())
        return;
    CommandGate::Transfer transfer(*m_gate);
    m_transfer->CheckEmailHeaders();
}

void EmailWindowMain::SendAllMail()
{
    if (RefusedDuringTransfer())
        return;
    CommandGate::Transfer transfer(*m_gate);
    m_transfer->SendAllMail();
}

bool EmailWindowMain::SendEmails(const QList<qint64>& recNos, qint64 total)
{
    if (RefusedDuringTransfer())
        return false;
    CommandGate::Transfer transfer(*m_gate);
    return m_transfer->SendEmails(recNos, total);
}

bool EmailWindowMain::SendEmails(qint64 recNo)
{
    if (RefusedDuringTransfer())
        return false;
    CommandGate::Transfer transfer(*m_gate);
    return m_transfer->SendEmails(recNo);
}

bool EmailWindowMain::SendEmails()
{
    if (RefusedDuringTransfer())
        return false;
    CommandGate::Transfer transfer(*m_gate);
    return m_transfer->SendEmails();
}

// Converts the code and text to a report and shows it as the other status reports are shown.
bool EmailWindowMain::InternetStatus(int code, const QString& text)
{
    return SessionStatus(MailStatusReport::Of(code, text));
}

bool EmailWindowMain::SessionStatus(const MailStatusReport& report)
{
    // A report with no status text leaves the previous line standing. The method always returns
    // true.
    const QString line = StatusLineText(report);
    if (!line.isEmpty())
        m_statusMessage->setText(line);
    return true;
}

// With no server configured, the configuration opens without blocking and deletes itself when
// closed; accepting it updates the captions.
void EmailWindowMain::FirstRun()
{
    if (AccountSetUp())
        return;
    m_statusMessage->setText(NoAccountText);
    auto* config = new EmailConfig(this, this);
    config->setAttribute(Qt::WA_DeleteOnClose);
    connect(config, &QDialog::accepted, this, &EmailWindowMain::ShowAccount);
    config->open();
}

void EmailWindowMain::ShowAccount()
{
    // Renames the root folder after the possibly changed full name.
    if (QTreeWidgetItem* top = FolderItem(MailboxCode::Root))
        top->setText(0, MailFolders::TopCaption(fullName()));
    const QTreeWidgetItem* current = m_ui->ODCEMAILTREEVIEW->currentItem();
    // The header line is replaced only while the root or nothing is current; a mailbox keeps its
    // own caption.
    if (!current || MailFolders::Code(*current) == MailboxCode::Root)
        SetHeaderText(PersonalFolderOf + fullName());
    if (AccountSetUp() && m_statusMessage->text() == NoAccountText)
        m_statusMessage->clear();
}

void EmailWindowMain::EndWindow()
{
    close();
}

void EmailWindowMain::EndOpenWindows()
{
    if (!OpenWindows)
        return;
    // Works on a copy, because each window that ends unregisters itself from OpenWindows during
    // the loop.
    const QList<QObject*> windows = OpenWindows->Elements();
    for (QObject* window : windows) {
        // A window that went away meanwhile has unregistered itself.
        if (!OpenWindows->Elements().contains(window))
            continue;
        // A window that can end itself does so; any other widget is closed.
        if (auto* endable = dynamic_cast<EndableWindow*>(window))
            endable->EndWindow();
        else if (auto* widget = qobject_cast<QWidget*>(window))
            widget->close();
    }
}

void EmailWindowMain::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // A size that cannot be kept only means the first size at the next start.
    const bool fillsScreen = isMaximized() || isFullScreen();
    // A maximized or full-screen window stores its normal size, so the next start does not open at
    // screen size.
    static_cast<void>(StoreWindowSize(SettingKey::MainWindowSize, fillsScreen ? normalGeometry().size() : size()));
    EndOpenWindows();
    // The timer stops last, after the other windows have ended, and any waiting tick is dropped.
    KillTheTimer();
}
