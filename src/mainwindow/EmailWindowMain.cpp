#include "mainwindow/EmailWindowMain.h"

#include "ui_EmailWindowMain.h"

#include "addressbook/AddressFrombook.h"
#include "common/CommandRefusals.h"
#include "common/Container.h"
#include "common/EmailBrowserContextMenu.h"
#include "common/Icons.h"
#include "common/MailTreeView.h"
#include "common/ReplyMenu.h"
#include "common/ShowButtonMenu.h"
#include "mainwindow/CheckTimer.h"
#include "mainwindow/CommandGate.h"
#include "mainwindow/EmailPropertiesDialog.h"
#include "mainwindow/ListFinder.h"
#include "mainwindow/MailtoLink.h"
#include "mainwindow/MainWindowTransferOwner.h"
#include "mainwindow/MessageFilterModel.h"
#include "mainwindow/MessageListModel.h"
#include "mainwindow/NewMailCommands.h"
#include "mainwindow/QuickFilterBar.h"
#include "mainwindow/WholeListKeys.h"
#include "messagewindows/EmailDisplayDialog.h"
#include "mainwindow/StatusLineText.h"
#include "transfer/MailTransfer.h"
#include "platform/gui/Prompter.h"
#include "platform/mail/CEmail.h"
#include "platform/runtime/RunTime.h"
#include "settings/EmailConfig.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"
#include "settings/WindowSize.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QFontMetrics>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QKeySequence>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int ValueRole = Qt::UserRole;
constexpr int NameRole = Qt::UserRole + 1;

const QString PersonalFolderOf = QStringLiteral("Personal Folder of ");
const QString NoAccountText =
    QStringLiteral("No mail account is set up yet: enter your servers and account in the configuration.");

// One tool bar button: the standard image it shows, its command id, label and tip; an id
// of 0 is a separator.
struct ToolButton
{
    QStyle::StandardPixmap image;
    const char* themeIcon;
    int command;
    const char* label;
    const char* tip;
};

const ToolButton ToolButtons[] = {
    {QStyle::SP_FileIcon, "mail-message-new", EmailWindowMain::CmdNewMail, "New", "Compose new Email"},
    {QStyle::SP_ArrowBack, "mail-reply-sender", EmailWindowMain::CmdReplyMenu, "Reply", "Reply to sender"},
    {QStyle::SP_ArrowForward, "mail-forward", EmailWindowMain::CmdForward, "Forward", "Forward message"},
    {QStyle::SP_TrashIcon, "edit-delete", EmailWindowMain::CmdDelete, "Delete", "Delete message"},
    {QStyle::SP_CustomBase, nullptr, 0, nullptr, nullptr},
    {QStyle::SP_BrowserReload, "mail-send-receive", EmailWindowMain::CmdSendReceive, "Send/Recv",
     "Send and Receive Email messages"},
    {QStyle::SP_DialogOpenButton, "document-open", EmailWindowMain::CmdImport, "Import", "Imports email from file"},
    {QStyle::SP_DialogDiscardButton, "edit-clear", EmailWindowMain::CmdEmptyDeleted, "Empty",
     "Empty deleted message folder"},
    {QStyle::SP_CustomBase, nullptr, 0, nullptr, nullptr},
    {QStyle::SP_DirHomeIcon, "x-office-address-book", EmailWindowMain::CmdAddAddress, "Address",
     "Add contact to address book"},
    {QStyle::SP_FileDialogDetailedView, "preferences-system", EmailWindowMain::CmdConfig, "Config", "Configuration"},
    {QStyle::SP_MessageBoxInformation, "help-about", EmailWindowMain::CmdHelpAbout, "Help About", "Help About"},
};

// The keys of the commands.
constexpr QKeyCombination NewKey = Qt::CTRL | Qt::Key_N;
constexpr QKeyCombination ReplyKey = Qt::CTRL | Qt::Key_R;
constexpr QKeyCombination ReplyAllKey = Qt::CTRL | Qt::SHIFT | Qt::Key_R;
constexpr QKeyCombination ForwardKey = Qt::CTRL | Qt::Key_L;
constexpr QKeyCombination SendReceiveKey = QKeyCombination(Qt::Key_F5);
constexpr QKeyCombination DeleteKey = QKeyCombination(Qt::Key_Delete);

// The window-wide keys, and the tool bar button that each follows: a key works while its
// button is enabled.
struct CommandKey
{
    int command;
    QKeyCombination key;
    int button;
};

const CommandKey CommandKeys[] = {
    {EmailWindowMain::CmdNewMail, NewKey, EmailWindowMain::CmdNewMail},
    {EmailWindowMain::CmdReply, ReplyKey, EmailWindowMain::CmdReplyMenu},
    {EmailWindowMain::CmdReplyAll, ReplyAllKey, EmailWindowMain::CmdReplyMenu},
    {EmailWindowMain::CmdForward, ForwardKey, EmailWindowMain::CmdForward},
    {EmailWindowMain::CmdSendReceive, SendReceiveKey, EmailWindowMain::CmdSendReceive},
};

QString KeyText(QKeyCombination key)
{
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

// Widths of the visible list columns in characters of the list's font.
const int ColumnWidths[MessageListModel::VisibleColumns] = {3, 8, 8, 15, 25, 7, 3};

QString fullName()
{
    return UserInfo.text(SlotFullName);
}

// True once a POP3 or an SMTP server is configured.
bool AccountSetUp()
{
    return !UserInfo.text(SlotPopServer).trimmed().isEmpty() || !UserInfo.text(SlotSmtpServer).trimmed().isEmpty();
}

// Limits a cursor to one mailbox. It fails only for a table that did not open with its
// order, which the table's error handler has reported; such a table shows no messages.
bool scopeTo(EmailStore& cursor, const QString& code)
{
    return cursor.OrderTopScope(code) && cursor.OrderBottomScope(code);
}

} // namespace

EmailWindowMain::EmailWindowMain(QWidget* owner, int, QObject*, const QVariant&)
    : QMainWindow(owner)
    , m_ui(std::make_unique<Ui::EmailWindowMain>())
    , m_listCursor(std::make_unique<EmailStore>())
    , m_newMail(std::make_unique<NewMailCommands>(this))
    , m_transferOwner(std::make_unique<MainWindowTransferOwner>(*this))
    , m_transfer(std::make_unique<MailTransfer>(*m_transferOwner))
{
    setObjectName(QStringLiteral("EmailWindowMain"));
    auto* central = new QWidget(this);
    m_ui->setupUi(central);
    setCentralWidget(central);

    // The header line across the top; below it the folders beside the messages.
    auto* folders = new QWidget(central);
    auto* folderColumn = new QVBoxLayout(folders);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(0);
    folderColumn->addWidget(m_ui->ODC_STATUSFT);
    folderColumn->addWidget(m_ui->ODCEMAILTREEVIEW, 1);
    auto* split = new QSplitter(Qt::Horizontal, central);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    // The quick filter above the messages.
    auto* messages = new QWidget(central);
    auto* messageColumn = new QVBoxLayout(messages);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(0);
    m_filterBar = new QuickFilterBar(messages);
    messageColumn->addWidget(m_filterBar);
    messageColumn->addWidget(m_ui->ODCEMAILLISTVIEW, 1);
    split->addWidget(folders);
    split->addWidget(messages);
    split->setStretchFactor(1, 1);
    split->setSizes({m_ui->ODCEMAILTREEVIEW->width(), m_ui->ODCEMAILLISTVIEW->width()});
    auto* page = new QVBoxLayout(central);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_ui->ODCFTMODE);
    page->addWidget(split, 1);

    QFont headerFont(QStringLiteral("Microsoft Sans Serif"), 26, QFont::Bold);
    headerFont.setStyleHint(QFont::SansSerif);
    m_ui->ODCFTMODE->setFont(headerFont);
    m_ui->ODCFTMODE->setFixedHeight(m_ui->ODCFTMODE->height());
    m_ui->ODCFTMODE->setStyleSheet(
        QStringLiteral("QLabel { background: rgb(128,128,128); color: white; padding-left: 10px; }"));
    m_ui->ODCFTMODE->setTextFormat(Qt::PlainText);
    QFont captionFont(QStringLiteral("Microsoft Sans Serif"), 8, QFont::Bold);
    captionFont.setStyleHint(QFont::SansSerif);
    m_ui->ODC_STATUSFT->setFont(captionFont);
    m_ui->ODC_STATUSFT->setContentsMargins(6, 3, 6, 3);

    auto* tree = m_ui->ODCEMAILTREEVIEW;
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setIndentation(16);
    QPalette treePalette = tree->palette();
    treePalette.setColor(QPalette::Base, MailTreeView::FolderBackground());
    tree->setPalette(treePalette);
    tree->setAutoFillBackground(true);
    tree->setIconSize(QSize(16, 16));

    auto* list = m_ui->ODCEMAILLISTVIEW;
    static_cast<void>(m_listCursor->SetOrder(EmailStore::OrderBoxDate) && scopeTo(*m_listCursor, MailboxCode::Root));
    m_model = new MessageListModel(m_listCursor.get(), this);
    m_filterCount = new QLabel(this);
    m_filterCount->setObjectName(QStringLiteral("FilterCount"));
    m_finder = new ListFinder(list, m_model, m_filterBar, m_filterCount, this);
    m_rows = m_finder->Rows();
    m_filterBar->AddKeysTo(this);
    connect(m_filterBar, &QuickFilterBar::Left, list, [list] { list->setFocus(Qt::OtherFocusReason); });
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemsExpandable(false);
    list->setSortingEnabled(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    list->setAlternatingRowColors(true);

    setWindowTitle(QStringLiteral("Orvex Software Mail Client"));
    setWindowIcon(AAP_EMAIL_ICON());

    connect(tree, &QTreeWidget::currentItemChanged, this, &EmailWindowMain::TreeViewSelectionChanged);
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { TreeViewItemExpanded(item, true); });
    connect(tree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { TreeViewItemExpanded(item, false); });
    connect(list, &QTreeView::doubleClicked, this, &EmailWindowMain::ListViewMouseButtonDoubleClick);
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, &EmailWindowMain::SaveSelection);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &EmailWindowMain::RestoreSelection);

    m_checkTimer = new CheckTimer(this);
    connect(m_checkTimer, &CheckTimer::timeout, this, &EmailWindowMain::CheckTimerTick);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &EmailWindowMain::KeyboardMoved);
    m_gate = new CommandGate([this] { KillTheTimer(); }, [this] { SetMyTimer(); }, this);
    connect(m_gate, &CommandGate::transferRunningChanged, this, &EmailWindowMain::HoldDuringTransfer);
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
    m_replyMenu = new ReplyMenu();
    m_replyMenu->setParent(this, m_replyMenu->windowFlags());
    m_replyMenu->SetOwner(this);
    SetToolbar();
    SetKeys();
    SetListKeys();

    m_statusMessage = new QLabel(this);
    m_statusMessage->setObjectName(QStringLiteral("StatusMessage"));
    m_statusMessage->setTextFormat(Qt::PlainText);
    m_clock = new QLabel(TimeText(), this);
    m_clock->setObjectName(QStringLiteral("StatusClock"));
    statusBar()->addWidget(m_statusMessage, 1);
    statusBar()->addPermanentWidget(m_filterCount);
    statusBar()->addPermanentWidget(m_clock);
    auto* clockTick = new QTimer(this);
    connect(clockTick, &QTimer::timeout, this, [this] { m_clock->setText(TimeText()); });
    clockTick->start(1000);

    resize(m_ui->ODCFTMODE->width(), sizeHint().height() + m_ui->ODCEMAILLISTVIEW->height());
    setMinimumSize(size());
    if (const QSize kept = StoredWindowSize(SettingKey::MainWindowSize); kept.isValid())
        resize(kept.expandedTo(minimumSize()));

    m_ui->ODCEMAILTREEVIEW->setFrameShape(QFrame::NoFrame);
    m_ui->ODCEMAILLISTVIEW->setFrameShape(QFrame::NoFrame);
    SetMenuAvailable();
    SetHeaderText(PersonalFolderOf + fullName());
    SetMyTimer();

    BuildTree();
    m_mailbox = MailboxCode::Root;
    BuildList();

    if (UserInfo.flag(SlotStartupInbox)) {
        m_ui->ODCEMAILTREEVIEW->expandItem(FolderItem(MailboxCode::Root));
        m_ui->ODCEMAILTREEVIEW->setCurrentItem(FolderItem(MailboxCode::Inbox));
    }
}

void EmailWindowMain::SetToolbar()
{
    auto* bar = addToolBar(QStringLiteral("Main"));
    bar->setObjectName(QStringLiteral("MainToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    for (const ToolButton& button : ToolButtons) {
        if (button.command == 0) {
            bar->addSeparator();
            continue;
        }
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(button.themeIcon), style()->standardIcon(button.image));
        QAction* action = bar->addAction(icon, QString::fromLatin1(button.label));
        action->setToolTip(QString::fromLatin1(button.tip));
        action->setData(button.command);
        action->setObjectName(QStringLiteral("Button%1").arg(button.command));
        const int command = button.command;
        connect(action, &QAction::triggered, this, [this, command] { MenuCommand(command); });
    }
}

void EmailWindowMain::SetKeys()
{
    QHash<int, QAction*> buttons;
    for (QAction* action : findChild<QToolBar*>(QStringLiteral("MainToolBar"))->actions())
        buttons.insert(action->data().toInt(), action);
    for (const CommandKey& key : CommandKeys) {
        auto* action = new QAction(this);
        action->setShortcut(key.key);
        addAction(action);
        const int command = key.command;
        connect(action, &QAction::triggered, this, [this, command] { MenuCommand(command); });
        connect(buttons.value(key.button), &QAction::enabledChanged, action, &QAction::setEnabled);
    }

    const struct
    {
        int button;
        QString keys;
    } hints[] = {
        {CmdNewMail, KeyText(NewKey)},
        {CmdReplyMenu, KeyText(ReplyKey) + QStringLiteral("; to all: ") + KeyText(ReplyAllKey)},
        {CmdForward, KeyText(ForwardKey)},
        {CmdDelete, KeyText(DeleteKey)},
        {CmdSendReceive, KeyText(SendReceiveKey)},
    };
    for (const auto& hint : hints) {
        QAction* button = buttons.value(hint.button);
        button->setToolTip(QStringLiteral("%1 (%2)").arg(button->toolTip(), hint.keys));
    }
}

void EmailWindowMain::SetListKeys()
{
    auto* list = m_ui->ODCEMAILLISTVIEW;
    auto* open = new QAction(list);
    open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    open->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(open);
    connect(open, &QAction::triggered, this, &EmailWindowMain::MailRead);
    auto* erase = new QAction(list);
    erase->setShortcut(DeleteKey);
    erase->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(erase);
    connect(erase, &QAction::triggered, this, [this] { MenuCommand(CmdDelete); });
    new WholeListKeys(list);
}

void EmailWindowMain::BuildTree()
{
    auto* tree = m_ui->ODCEMAILTREEVIEW;
    tree->clear();
    const BOOK closed;
    auto* top = new QTreeWidgetItem(tree, {QStringLiteral("Mailbox-") + fullName()});
    top->setData(0, ValueRole, MailboxCode::Root);
    top->setData(0, NameRole, QStringLiteral("EMAILNAME"));
    QFont bold = tree->font();
    bold.setBold(true);
    top->setFont(0, bold);
    top->setIcon(0, closed);
    const struct
    {
        const char* name;
        const char* text;
        const QString& code;
    } boxes[] = {
        {"DELETED", "Deleted", MailboxCode::Deleted},
        {"INBOX", "Inbox", MailboxCode::Inbox},
        {"OUTBOX", "Outbox", MailboxCode::Outbox},
        {"SENTITEMS", "Sent Items", MailboxCode::SentItems},
    };
    for (const auto& box : boxes) {
        auto* item = new QTreeWidgetItem(top, {QString::fromLatin1(box.text)});
        item->setData(0, ValueRole, box.code);
        item->setData(0, NameRole, QString::fromLatin1(box.name));
        item->setIcon(0, closed);
    }
}

void EmailWindowMain::BuildList()
{
    auto* list = m_ui->ODCEMAILLISTVIEW;
    auto* header = list->header();
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Column widths in characters, wide enough for the bold text of unread rows.
    QFont bold = list->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int unit = metrics.averageCharWidth();
    const int padding = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 12;
    for (int column = 0; column < MessageListModel::VisibleColumns; ++column)
        list->setColumnWidth(column, ColumnWidths[column] * unit + padding);
    list->setColumnWidth(MessageListModel::StateColumn, list->iconSize().width() + padding);
    list->setColumnWidth(MessageListModel::DateColumn,
                         std::max(list->columnWidth(MessageListModel::DateColumn),
                                  metrics.horizontalAdvance(DToC(QDate(2000, 12, 28))) + padding));
    list->setColumnWidth(MessageListModel::TimeColumn,
                         std::max(list->columnWidth(MessageListModel::TimeColumn),
                                  metrics.horizontalAdvance(QStringLiteral("00:00:00")) + padding));
    header->setSectionResizeMode(MessageListModel::SubjectColumn, QHeaderView::Stretch);
    list->setColumnHidden(MessageListModel::ToColumn, true);
    list->setColumnHidden(MessageListModel::UnreadColumn, true);
    auto* menu = new EmailBrowserContextMenu();
    menu->AttachTo(list);
    menu->SetOwner(this);
}

QTreeWidgetItem* EmailWindowMain::FolderItem(const QString& code) const
{
    auto* tree = m_ui->ODCEMAILTREEVIEW;
    QTreeWidgetItem* top = tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
    if (!top || code == MailboxCode::Root)
        return top;
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->data(0, ValueRole).toString() == code)
            return top->child(i);
    return nullptr;
}

void EmailWindowMain::SetHeaderText(const QString& text)
{
    m_ui->ODCFTMODE->setText(text);
}

void EmailWindowMain::MenuCommand(int commandId)
{
    CommandGate::Command command(*m_gate);
    switch (commandId) {
    case CmdNewMail:
        NewMail();
        break;
    case CmdAddAddress:
        AddAddress();
        break;
    case CmdConfig: {
        EmailConfig config(this);
        if (config.exec() == QDialog::Accepted)
            ShowAccount();
        break;
    }
    case CmdReplyMenu:
        ShowButtonMenu(this, CmdReplyMenu, m_replyMenu);
        break;
    case CmdReply:
        MailReply();
        break;
    case CmdReplyAll:
        MailReplyAll();
        break;
    case CmdForward:
        MailForward();
        break;
    case CmdSendReceive:
        SendReceive();
        break;
    case CmdDelete:
        EMailDelete();
        break;
    case CmdEmptyDeleted:
        EmptyDeleted();
        break;
    case CmdEndWindow:
        EndWindow();
        break;
    case CmdImport:
        ImportMail();
        break;
    default:
        break;
    }
}

bool EmailWindowMain::TransferRunning() const
{
    return m_gate->TransferRunning();
}

bool EmailWindowMain::RefusedDuringTransfer() const
{
    if (!TransferRunning())
        return false;
    ReportTransferRunning();
    return true;
}

void EmailWindowMain::HoldDuringTransfer(bool running)
{
    auto* bar = findChild<QToolBar*>(QStringLiteral("MainToolBar"));
    for (QAction* action : bar->actions()) {
        const int id = action->data().toInt();
        if (id == CmdSendReceive || id == CmdImport || id == CmdDelete || id == CmdEmptyDeleted)
            action->setEnabled(!running);
    }
    if (!running)
        SetMenuAvailable(m_ui->ODCEMAILTREEVIEW->currentItem());
}

bool EmailWindowMain::AnotherWindowHasTheKeyboard() const
{
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus && focus != windowHandle();
}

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

void EmailWindowMain::TreeViewSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (previous)
        previous->setIcon(0, BOOK());
    if (!current || current == previous)
        return;
    current->setIcon(0, OPENBOOK());
    m_mailbox = current->data(0, ValueRole).toString();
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

void EmailWindowMain::SetMenuAvailable(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QString folder = item->text(0).toUpper();
    bool reply = false;
    bool forward = false;
    bool empty = false;
    bool remove = true;
    if (folder == QLatin1String("DELETED")) {
        empty = true;
    } else if (folder == QLatin1String("INBOX")) {
        reply = forward = true;
    } else if (folder == QLatin1String("SENT ITEMS")) {
        forward = true;
    } else if (folder != QLatin1String("OUTBOX")) {
        empty = true;
        remove = false;
    }
    auto* bar = findChild<QToolBar*>(QStringLiteral("MainToolBar"));
    for (QAction* action : bar->actions()) {
        switch (action->data().toInt()) {
        case CmdReplyMenu:
            action->setEnabled(reply);
            break;
        case CmdForward:
            action->setEnabled(forward);
            break;
        case CmdEmptyDeleted:
            action->setEnabled(empty);
            break;
        case CmdDelete:
            action->setEnabled(remove);
            break;
        default:
            break;
        }
    }
}

void EmailWindowMain::FillListView(QTreeWidgetItem* item)
{
    if (!item)
        item = m_ui->ODCEMAILTREEVIEW->currentItem();
    if (!item)
        return;
    const QString code = item->data(0, ValueRole).toString();
    m_ui->ODCEMAILLISTVIEW->clearSelection();
    m_keptSelection.clear();
    m_listCursor->ClearOrderScope();
    static_cast<void>(scopeTo(*m_listCursor, code));
    m_finder->SetMailbox(code);
    if (code == MailboxCode::Root) {
        SetHeaderText(PersonalFolderOf + fullName());
        m_model->refresh();
        return;
    }
    SetHeaderText(item->text(0));
    // The shared index stands on the folder's first message, as its other users expect; an
    // empty folder leaves it past the end.
    MailIndex->ClearOrderScope();
    static_cast<void>(scopeTo(*MailIndex, code) && MailIndex->GoTop());
    m_model->SetShowsSender(code == MailboxCode::Inbox);
    m_model->refresh();
    if (m_model->rowCount() > 0)
        m_model->setHeaderData(MessageListModel::CorrespondentColumn, Qt::Horizontal,
                               code == MailboxCode::Inbox ? QStringLiteral("From") : QStringLiteral("To"));
    m_ui->ODCEMAILLISTVIEW->scrollToTop();
}

int EmailWindowMain::SelectedRow() const
{
    const QModelIndexList rows = m_ui->ODCEMAILLISTVIEW->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const QModelIndex current = m_ui->ODCEMAILLISTVIEW->currentIndex();
    if (current.isValid() && m_ui->ODCEMAILLISTVIEW->selectionModel()->isRowSelected(current.row()))
        return current.row();
    return rows.first().row();
}

QList<qint64> EmailWindowMain::SelectedRecNos() const
{
    QModelIndexList rows = m_ui->ODCEMAILLISTVIEW->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<qint64> recNos;
    for (const QModelIndex& row : rows)
        recNos.append(m_rows->recNo(row.row()));
    return recNos;
}

qint64 EmailWindowMain::SelectedRecNo() const
{
    const int row = SelectedRow();
    return row < 0 ? 0 : m_rows->recNo(row);
}

bool EmailWindowMain::GoToRow(int row)
{
    const qint64 record = m_rows->recNo(row);
    return record != 0 && MailIndex->GoTo(record);
}

void EmailWindowMain::SaveSelection()
{
    const QList<qint64> selected = SelectedRecNos();
    if (!selected.isEmpty())
        m_keptSelection = selected;
}

int EmailWindowMain::ListedRow(qint64 recNo)
{
    int row = m_rows->rowOf(recNo);
    while (row < 0 && m_rows->canFetchMore(QModelIndex())) {
        m_rows->fetchMore(QModelIndex());
        row = m_rows->rowOf(recNo);
    }
    return row;
}

QList<qint64> EmailWindowMain::SelectionAfterRemoving(const QList<qint64>& removed)
{
    QList<qint64> staying;
    for (const qint64 record : SelectedRecNos())
        if (!removed.contains(record))
            staying.append(record);
    if (!staying.isEmpty())
        return staying;
    int first = -1;
    int last = -1;
    for (const qint64 record : removed) {
        const int row = ListedRow(record);
        if (row < 0)
            continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (last < 0)
        return {};
    for (int row = last + 1;; ++row) {
        while (row >= m_rows->rowCount() && m_rows->canFetchMore(QModelIndex()))
            m_rows->fetchMore(QModelIndex());
        const qint64 record = m_rows->recNo(row);
        if (record == 0)
            break;
        if (!removed.contains(record))
            return {record};
    }
    for (int row = first - 1; row >= 0; --row) {
        const qint64 record = m_rows->recNo(row);
        if (!removed.contains(record))
            return {record};
    }
    return {};
}

void EmailWindowMain::SelectRecNos(const QList<qint64>& records)
{
    m_keptSelection = records;
    RestoreSelection();
}

void EmailWindowMain::RestoreSelection()
{
    auto* list = m_ui->ODCEMAILLISTVIEW;
    QItemSelection selection;
    int first = -1;
    for (const qint64 record : std::as_const(m_keptSelection)) {
        const int row = ListedRow(record);
        if (row < 0)
            continue;
        if (first < 0)
            first = row;
        selection.select(m_rows->index(row, 0), m_rows->index(row, MessageListModel::VisibleColumns - 1));
    }
    m_keptSelection.clear();
    if (first < 0)
        return;
    list->selectionModel()->setCurrentIndex(m_rows->index(first, 0), QItemSelectionModel::NoUpdate);
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(m_rows->index(first, 0));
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

void EmailWindowMain::NewOrvexMail()
{
    m_newMail->NewOrvexMail();
}

void EmailWindowMain::NewMailTo(const QString& link)
{
    CommandGate::Command command(*m_gate);
    if (const std::optional<MailtoLink> fields = MailtoLink::Parse(link))
        m_newMail->NewMailTo(*fields);
}

void EmailWindowMain::MailReply()
{
    MailReply(SelectedRecNo());
}

void EmailWindowMain::MailReplyAll()
{
    MailReplyAll(SelectedRecNo());
}

void EmailWindowMain::MailForward()
{
    MailForward(SelectedRecNo());
}

void EmailWindowMain::MailNewFrom()
{
    MailNewFrom(SelectedRecNo());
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

void EmailWindowMain::MailRead()
{
    CommandGate::Command command(*m_gate);
    const int row = SelectedRow();
    if (row < 0 || RefusedDuringTransfer() || !GoToRow(row))
        return;
    const qint64 record = m_rows->recNo(row);
    if (m_rows->Icon(row) == MessageListModel::UnreadImage) {
        if (!MailIndex->FieldPut(EmailField::Unread, false) || !MailIndex->Commit())
            return;
        m_model->refresh();
    }
    auto* display = new EmailDisplayDialog(this, MailIndex->GetEMail(), record);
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

bool EmailWindowMain::MailReadBeside(qint64 recNo, int step)
{
    const int row = ListedRow(recNo);
    if (row < 0)
        return false;
    const int beside = row + step;
    while (beside >= m_rows->rowCount() && m_rows->canFetchMore(QModelIndex()))
        m_rows->fetchMore(QModelIndex());
    const qint64 record = beside < 0 ? 0 : m_rows->recNo(beside);
    if (record == 0)
        return false;
    SelectRecNos({record});
    const qsizetype open = OpenWindows ? OpenWindows->Elements().size() : 0;
    MailRead();
    return OpenWindows && OpenWindows->Elements().size() > open;
}

void EmailWindowMain::EMailDelete(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    const int selected = int(m_ui->ODCEMAILLISTVIEW->selectionModel()->selectedRows().size());
    if (recNo == 0 && selected > 1) {
        DeleteSelected(selected);
        return;
    }
    DeleteSingle(recNo == 0 ? SelectedRecNo() : recNo);
}

bool EmailWindowMain::DeleteOrMoveCurrent()
{
    if (MailIndex->FieldGet(EmailField::BoxId).toString() == MailboxCode::Deleted)
        return MailIndex->Delete();
    return MailIndex->FieldPut(EmailField::BoxId, MailboxCode::Deleted);
}

void EmailWindowMain::DeleteSingle(qint64 recNo)
{
    CommandGate::Command command(*m_gate);
    if (recNo <= 0 || RefusedDuringTransfer())
        return;
    EmailStore lookup;
    MessageRef message = lookup.MessageAt(recNo);
    if (message.IsNull())
        return;
    // A message is deleted for good only where it already lies in the Deleted folder,
    // whichever folder the list shows.
    const QString box = lookup.FieldGet(EmailField::BoxId).toString();
    lookup.Close();
    const QString question = box == MailboxCode::Deleted
                                 ? QStringLiteral("Do you want to permanently delete this message")
                                 : QStringLiteral("Move this message to the Deleted Box");
    if (Prompter::instance().messageBox(nullptr, QStringLiteral("Email Delete"), question, Prompter::Icon::Question,
                                        Prompter::Buttons::YesNo)
        != Prompter::Answer::Yes)
        return;
    if (!MailIndex->GoToMessage(message) || MailIndex->FieldGet(EmailField::BoxId).toString() != box) {
        ReportMessageGone();
        return;
    }
    const QList<qint64> keep = SelectionAfterRemoving({message.RecNo()});
    if (DeleteOrMoveCurrent() && !MailIndex->Commit())
        return;
    FillListView();
    SelectRecNos(keep);
}

void EmailWindowMain::DeleteSelected(int count)
{
    CommandGate::Command command(*m_gate);
    if (RefusedDuringTransfer())
        return;
    QList<MessageRef> messages;
    {
        EmailStore lookup;
        for (const qint64 record : SelectedRecNos())
            if (MessageRef message = lookup.MessageAt(record); !message.IsNull())
                messages.append(message);
    }
    const QString question = m_mailbox == MailboxCode::Deleted
                                 ? QStringLiteral("Permanently delete these %1  messages ?").arg(count)
                                 : QStringLiteral("Move %1 messages to the Deleted Box ?").arg(count);
    if (Prompter::instance().messageBox(nullptr, QStringLiteral("Email Delete"), question, Prompter::Icon::Warning,
                                        Prompter::Buttons::YesNo)
        != Prompter::Answer::Yes) {
        Prompter::instance().messageBox(nullptr, QStringLiteral("Email Delete"),
                                        QStringLiteral("Delete action aborted...."), Prompter::Icon::None,
                                        Prompter::Buttons::Ok);
        return;
    }
    QList<qint64> removed;
    for (const MessageRef& message : std::as_const(messages))
        removed.append(message.RecNo());
    const QList<qint64> keep = SelectionAfterRemoving(removed);
    bool gone = false;
    for (MessageRef& message : messages) {
        if (!MailIndex->GoToMessage(message)) {
            gone = true;
            continue;
        }
        if (!DeleteOrMoveCurrent())
            break;
    }
    if (MailIndex->Commit()) {
        FillListView();
        SelectRecNos(keep);
    }
    if (gone)
        ReportMessageGone();
}

void EmailWindowMain::EmptyDeleted()
{
    CommandGate::Command command(*m_gate);
    if (RefusedDuringTransfer())
        return;
    if (Prompter::instance().messageBox(nullptr, QStringLiteral("Email Delete"),
                                        QStringLiteral("Are you sure you want to clean out all deleted messages"),
                                        Prompter::Icon::Question, Prompter::Buttons::YesNo)
        != Prompter::Answer::Yes)
        return;
    {
        BusyPointer busy;
        MailIndex->ClearOrderScope();
        // Failures of the table below reach the user through its error handler; a folder
        // that could not be walked whole is not packed.
        bool walked = scopeTo(*MailIndex, MailboxCode::Deleted);
        for (bool more = walked && MailIndex->GoTop(); more; more = walked && MailIndex->Skip())
            walked = MailIndex->Delete();
        if (walked)
            static_cast<void>(MailIndex->Pack());
    }
    QTreeWidgetItem* deleted = FolderItem(MailboxCode::Deleted);
    auto* tree = m_ui->ODCEMAILTREEVIEW;
    tree->setCurrentItem(deleted);
    if (tree->currentItem() == deleted)
        FillListView();
}

void EmailWindowMain::ToggleRead()
{
    CommandGate::Command command(*m_gate);
    const int row = SelectedRow();
    if (row < 0 || RefusedDuringTransfer() || !GoToRow(row))
        return;
    if (MailIndex->FieldGet(EmailField::Sent).toBool())
        return;
    if (MailIndex->FieldPut(EmailField::Unread, !MailIndex->FieldGet(EmailField::Unread).toBool()) &&
        MailIndex->Commit())
        m_model->refresh();
}

void EmailWindowMain::FileSaveAs()
{
    CommandGate::Command command(*m_gate);
    const int row = SelectedRow();
    if (row < 0 || !GoToRow(row))
        return;
    MailIndex->FileSaveAs(this);
}

void EmailWindowMain::ImportMail()
{
    CommandGate::Command command(*m_gate);
    if (RefusedDuringTransfer())
        return;
    const QString fileName = Prompter::instance().openFileName(
        this, QStringLiteral("Import email"), UserInfo.text(SlotDirectory),
        {QStringLiteral("Email text files (*.txt)"), QStringLiteral("Email eml-files (*.eml)")});
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Prompter::instance().errorBox(this, QStringLiteral("Import email"),
                                      QStringLiteral("Cannot read the file %1").arg(fileName));
        return;
    }
    const QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Prompter::instance().errorBox(this, QStringLiteral("Import email"),
                                      QStringLiteral("Cannot read the file %1").arg(fileName));
        return;
    }
    qint64 stored = 0;
    {
        BusyPointer busy;
        CEmail message(raw, MailStorage);
        stored = MailIndex->AddReceivedEmail(message);
    }
    if (stored == 0)
        Prompter::instance().errorBox(this, QStringLiteral("Import email"), MailIndex->StoreError());
    FillListView();
}

void EmailWindowMain::ShowEmailProperties()
{
    CommandGate::Command command(*m_gate);
    const int row = SelectedRow();
    if (row < 0)
        return;
    EmailPropertiesDialog dialog(this, m_rows->recNo(row));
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
    m_tickWaiting = false;
}

void EmailWindowMain::SendReceive()
{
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

bool EmailWindowMain::InternetStatus(int code, const QString& text)
{
    const QString line = StatusLineText(code, text);
    if (!line.isEmpty())
        m_statusMessage->setText(line);
    return true;
}

void EmailWindowMain::FirstRun()
{
    if (AccountSetUp())
        return;
    m_statusMessage->setText(NoAccountText);
    auto* config = new EmailConfig(this);
    config->setAttribute(Qt::WA_DeleteOnClose);
    connect(config, &QDialog::accepted, this, &EmailWindowMain::ShowAccount);
    config->open();
}

void EmailWindowMain::ShowAccount()
{
    if (QTreeWidgetItem* top = FolderItem(MailboxCode::Root))
        top->setText(0, QStringLiteral("Mailbox-") + fullName());
    const QTreeWidgetItem* current = m_ui->ODCEMAILTREEVIEW->currentItem();
    if (!current || current->data(0, ValueRole).toString() == MailboxCode::Root)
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
    const QList<QObject*> windows = OpenWindows->Elements();
    for (QObject* window : windows) {
        // A window that went away meanwhile has unregistered itself.
        if (!OpenWindows->Elements().contains(window))
            continue;
        if (window->metaObject()->indexOfMethod("EndWindow()") >= 0)
            QMetaObject::invokeMethod(window, "EndWindow", Qt::DirectConnection);
        else if (auto* widget = qobject_cast<QWidget*>(window))
            widget->close();
    }
}

void EmailWindowMain::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // A size that cannot be kept only means the first size at the next start.
    const bool fillsScreen = isMaximized() || isFullScreen();
    static_cast<void>(StoreWindowSize(SettingKey::MainWindowSize, fillsScreen ? normalGeometry().size() : size()));
    EndOpenWindows();
    KillTheTimer();
}
