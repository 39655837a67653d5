/*
 * Builds the main window's tool bar from a table of buttons and adds window-wide and list-wide
 * shortcut keys. The constructor creates one action per table entry, files it in m_buttons by
 * command id and routes its trigger through the run callback. AddKeys then adds a window action
 * per key, ties its enabled state to a button's and appends the key names to the buttons' tips.
 * AllowForFolder and HoldDuringTransfer later switch buttons through Enable, and the keys follow
 * them.
 */
#include "mainwindow/MainToolBar.h"

#include "mainwindow/EmailWindowMain.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

namespace {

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

// The order here is the order on the bar. Each entry with command 0 adds a separator and is never
// filed in m_buttons, so its other members are unused.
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

// Reply and Reply all both follow the single Reply menu button, so disabling that button turns off
// both keys.
const CommandKey CommandKeys[] = {
    {EmailWindowMain::CmdNewMail, NewKey, EmailWindowMain::CmdNewMail},
    {EmailWindowMain::CmdReply, ReplyKey, EmailWindowMain::CmdReplyMenu},
    {EmailWindowMain::CmdReplyAll, ReplyAllKey, EmailWindowMain::CmdReplyMenu},
    {EmailWindowMain::CmdForward, ForwardKey, EmailWindowMain::CmdForward},
    {EmailWindowMain::CmdSendReceive, SendReceiveKey, EmailWindowMain::CmdSendReceive},
};

QString KeyText(QKeyCombination key)
{
    // Native text names the keys as the running platform writes them, so the tips can differ
    // between platforms.
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

MainToolBar::MainToolBar(QMainWindow& window, std::function<void(int command)> run)
    : m_run(std::move(run))
{
    m_bar = window.addToolBar(QStringLiteral("Main"));
    m_bar->setObjectName(QStringLiteral("MainToolBar"));
    m_bar->setMovable(false);
    m_bar->setFloatable(false);
    m_bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_bar->setIconSize(QSize(24, 24));
    for (const ToolButton& button : ToolButtons) {
        if (button.command == 0) {
            m_bar->addSeparator();
            continue;
        }
        // The theme icon wins where the desktop theme has one; otherwise the style's standard
        // image is shown.
        const QIcon icon =
            QIcon::fromTheme(QString::fromLatin1(button.themeIcon), window.style()->standardIcon(button.image));
        QAction* action = m_bar->addAction(icon, QString::fromLatin1(button.label));
        action->setToolTip(QString::fromLatin1(button.tip));
        action->setData(button.command);
        action->setObjectName(QStringLiteral("Button%1").arg(button.command));
        const int command = button.command;
        // The lambda uses this for as long as the window lives, so the tool bar object must live
        // as long as the window.
        QObject::connect(action, &QAction::triggered, &window, [this, command] { m_run(command); });
        m_buttons.insert(command, action);
    }
    // AddKeys looks buttons up in m_buttons, so it has to run after every button is filed.
    AddKeys(window);
}

void MainToolBar::AddListKeys(QTreeView& list, std::function<void()> read, std::function<void()> remove)
{
    auto* open = new QAction(&list);
    open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // A widget shortcut fires only while the list has focus, so Enter and Delete pressed elsewhere
    // are left to other widgets. Key_Enter is the keypad key.
    open->setShortcutContext(Qt::WidgetShortcut);
    list.addAction(open);
    QObject::connect(open, &QAction::triggered, &list, std::move(read));
    auto* erase = new QAction(&list);
    erase->setShortcut(DeleteKey);
    erase->setShortcutContext(Qt::WidgetShortcut);
    list.addAction(erase);
    QObject::connect(erase, &QAction::triggered, &list, std::move(remove));
}

void MainToolBar::AddKeys(QMainWindow& window)
{
    for (const CommandKey& key : CommandKeys) {
        auto* action = new QAction(&window);
        action->setShortcut(key.key);
        window.addAction(action);
        const int command = key.command;
        QObject::connect(action, &QAction::triggered, &window, [this, command] { m_run(command); });
        // Only changes of the button's state reach the key, and both start out enabled here.
        QObject::connect(m_buttons.value(key.button), &QAction::enabledChanged, action, &QAction::setEnabled);
    }

    const struct
    {
        int button;
        QString keys;
    } hints[] = {
        {EmailWindowMain::CmdNewMail, KeyText(NewKey)},
        {EmailWindowMain::CmdReplyMenu, KeyText(ReplyKey) + QStringLiteral("; to all: ") + KeyText(ReplyAllKey)},
        {EmailWindowMain::CmdForward, KeyText(ForwardKey)},
        {EmailWindowMain::CmdDelete, KeyText(DeleteKey)},
        {EmailWindowMain::CmdSendReceive, KeyText(SendReceiveKey)},
    };
    for (const auto& hint : hints) {
        QAction* button = m_buttons.value(hint.button);
        // Example: the New tip becomes "Compose new Email (Ctrl+N)" where native text writes
        // Ctrl+N. The Delete tip names the Delete key, which only the list handles.
        button->setToolTip(QStringLiteral("%1 (%2)").arg(button->toolTip(), hint.keys));
    }
}

void MainToolBar::Enable(int command, bool enabled)
{
    // Unknown commands and separators find no action and are ignored.
    if (QAction* button = m_buttons.value(command))
        button->setEnabled(enabled);
}

void MainToolBar::AllowForFolder(const QString& folderCaption)
{
    // Captions are compared upper-cased. Deleted allows Delete and Empty; Inbox allows Reply,
    // Forward and Delete; Sent Items allows Forward and Delete; Outbox allows only Delete. Any
    // other caption, such as the top item's, allows only Empty.
    const QString folder = folderCaption.toUpper();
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
    Enable(EmailWindowMain::CmdReplyMenu, reply);
    Enable(EmailWindowMain::CmdForward, forward);
    Enable(EmailWindowMain::CmdEmptyDeleted, empty);
    Enable(EmailWindowMain::CmdDelete, remove);
}

void MainToolBar::HoldDuringTransfer(bool running)
{
    // Each of the four buttons is set to the opposite of running, so ending a transfer enables all
    // four.
    for (const int command : {EmailWindowMain::CmdSendReceive, EmailWindowMain::CmdImport, EmailWindowMain::CmdDelete,
                              EmailWindowMain::CmdEmptyDeleted})
        Enable(command, !running);
}
