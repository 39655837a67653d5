/*
 * Holds the layout and command plumbing shared by the message windows. SetForm and SetStrip
 * register the form, the attachment list and the body, and put event filters on the form and the
 * list. A form resize runs Resize, which first moves or stretches the right-anchored controls and
 * then calls ResizeBody to fit the list to its items and give the body the rest. Tool buttons
 * carry their command ids in their action data, which MenuCommand receives and HoldDuringTransfer
 * uses to disable buttons while the main window transfers mail.
 */
#include "messagewindows/EMailDialog.h"

#include "attachments/AttachmentListView.h"
#include "common/ComposeEmailContextmenu.h"
#include "common/SaveAttachmentsContextMenu.h"
#include "store/EmailStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidgetItem>
#include <QLocale>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

EMailDialog::EMailDialog(MainWindowCommands* mainWindow, const CEmail& email)
    : QMainWindow(nullptr)
    , OMAINWINDOW(mainWindow)
    , OEMAIL(email)
{
    // The window has no parent, so it is a top-level window, and it deletes itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

EMailDialog::~EMailDialog() = default;

int EMailDialog::BodyTop(int attachmentCount, const QRect& viewRect, int listWidth, int* listHeight)
{
    // Without attachments listHeight is left as the caller set it.
    if (attachmentCount == 0)
        return BodyTopWithoutAttachments;
    // The rectangle's bottom edge counted as the first line below it.
    int top = viewRect.y() + viewRect.height() + 1;
    // One extra scroll-bar height is added when the items reach within 20 pixels of the list's
    // right edge and stay under 34 pixels high. Example: items covering y 0 to 19 give top 21; if
    // they are that wide, top becomes 38, which is under 64; the list is 38 high and the body
    // starts at 86 + 38 + 2 = 126.
    if (viewRect.x() + viewRect.width() > listWidth - 20 && top < 34)
        top += ScrollBarAllowance;
    top = std::min(top, MaxAttachListHeight);
    if (listHeight)
        *listHeight = top;
    return AttachListTop + top + 2;
}

void EMailDialog::SetForm(QWidget* form)
{
    m_form = form;
    setCentralWidget(form);
    // The filter lets eventFilter run Resize whenever the form changes size.
    form->installEventFilter(this);
}

void EMailDialog::SetStrip(QWidget* label, AttachmentListView* list, QWidget* body)
{
    OATTACHLABEL = label;
    OATTACHLIST = list;
    OBODY = body;
    // The list's key presses pass through eventFilter first, so Delete, Return and Enter reach
    // ListViewKeyDown.
    list->installEventFilter(this);
    connect(list, &QListWidget::itemDoubleClicked, this, &EMailDialog::ListViewMouseButtonDoubleClick);
}

EMailDialog& EMailDialog::SetControlSize(QWidget* control, int width, int height)
{
    const QSize old = control->size();
    control->resize(width, height);
    // A control of a window not shown yet hears of its new size only when shown; the list
    // must know it now to lay out its items.
    if (control->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resized(control->size(), old);
        QCoreApplication::sendEvent(control, &resized);
        // Clearing the flag keeps Qt from sending the same resize again when the window is first
        // shown.
        control->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    return *this;
}

EMailDialog& EMailDialog::SetAttachments()
{
    // The list keeps the x given by the form, moves to y 86, and reaches to the form's right edge
    // at the default height of 23.
    NATTACHLEFT = OATTACHLIST->x();
    OATTACHLIST->move(NATTACHLEFT, AttachListTop);
    SetControlSize(OATTACHLIST, m_form->width() - NATTACHLEFT);
    OATTACHLIST->Fill(OEMAIL);
    NATTACHCOUNT = OEMAIL.AttachmentCount();
    // Label and list are shown or hidden together, so an empty strip takes no room.
    OATTACHLABEL->setVisible(NATTACHCOUNT != 0);
    OATTACHLIST->setVisible(NATTACHCOUNT != 0);
    return *this;
}

QRect EMailDialog::AttachmentViewRect() const
{
    // Forces the item layout at the list's current width, so the rectangles below match it and not
    // an older width.
    OATTACHLIST->doItemsLayout();
    QRect bounds;
    for (int row = 0; row < OATTACHLIST->count(); ++row)
        bounds = bounds.united(OATTACHLIST->visualItemRect(OATTACHLIST->item(row)));
    // With no items the result is a null rectangle.
    return bounds;
}

EMailDialog& EMailDialog::ResizeBody()
{
    // Before SetForm and SetStrip have been called, or while minimised, nothing is laid out.
    if (isMinimized() || !m_form || !OATTACHLIST || !OBODY)
        return *this;
    const int width = m_form->width();
    const int height = m_form->height();
    int listHeight = 0;
    QRect viewRect;
    if (NATTACHCOUNT != 0) {
        // The items wrap at the list's width: lay them out at the new width first.
        SetControlSize(OATTACHLIST, width - NATTACHLEFT, OATTACHLIST->height());
        viewRect = AttachmentViewRect();
    }
    // The list is sized in two steps: first its width, so its items wrap, then the height that
    // BodyTop derives from them.
    const int top = BodyTop(NATTACHCOUNT, viewRect, width - NATTACHLEFT, &listHeight);
    if (NATTACHCOUNT != 0)
        SetControlSize(OATTACHLIST, width - NATTACHLEFT, listHeight);
    // The height is clamped at zero when the form is shorter than the body's top.
    OBODY->setGeometry(0, top, width, std::max(0, height - top));
    return *this;
}

void EMailDialog::Resize()
{
    // Anchors are applied in the order they were added, before the body, which depends on the
    // form's width only.
    for (const RightAnchor& anchor : m_rightAnchors) {
        const int right = m_form->width() - anchor.margin;
        if (anchor.stretch)
            anchor.control->resize(std::max(0, right - anchor.control->x()), anchor.control->height());
        else
            anchor.control->move(right - anchor.control->width(), anchor.control->y());
    }
    ResizeBody();
}

void EMailDialog::FollowRightEdge(QWidget* control, bool stretch)
{
    // QRect::right is x + width - 1, so the margin is the gap to the form's right edge. Example: a
    // form 500 wide and a control at x 100, 300 wide, give margin 100; when the form grows to 600,
    // a stretching control becomes 400 wide.
    m_rightAnchors.append({control, m_form->width() - control->geometry().right() - 1, stretch});
}

void EMailDialog::EnableStatusBar()
{
    m_clock = new QLabel(this);
    statusBar()->addPermanentWidget(m_clock);
    // The clock shows the time at once and then updates every 15 seconds in the locale's short
    // format.
    const auto tick = [this] { m_clock->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat)); };
    tick();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, tick);
    timer->start(15000);
}

QToolBar* EMailDialog::NewToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("MainToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

void EMailDialog::AddToolButton(QToolBar* bar, const QString& themeIcon, QStyle::StandardPixmap fallback, int id,
                                const QString& caption, const QString& toolTip)
{
    // The theme icon is used when the desktop theme has one; otherwise the style's standard pixmap
    // is used.
    QAction* action = bar->addAction(QIcon::fromTheme(themeIcon, style()->standardIcon(fallback)), caption);
    // The id in the action's data is how TransferRunningChanged finds the buttons to hold.
    action->setData(id);
    action->setToolTip(toolTip);
    connect(action, &QAction::triggered, this, [this, id] { MenuCommand(id); });
}

void EMailDialog::HoldDuringTransfer(const QList<int>& commands)
{
    m_heldCommands = commands;
    // Without a main window the ids are stored, but no button is ever disabled.
    if (!OMAINWINDOW)
        return;
    // The watch is connected only once, however often this is called; the current transfer state
    // is applied at once.
    if (!m_transferWatch)
        m_transferWatch = OMAINWINDOW->WatchTransfer(this, [this](bool running) { TransferRunningChanged(running); });
    TransferRunningChanged(OMAINWINDOW->TransferInProgress());
}

void EMailDialog::TransferRunningChanged(bool running)
{
    // Every tool bar of the window is scanned, so buttons added later are covered on the next
    // change.
    for (QToolBar* bar : findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (m_heldCommands.contains(action->data().toInt()))
                action->setEnabled(!running);
}

bool EMailDialog::RunMenuItem(int id)
{
    // Both context menus' ids map to the same actions; an unknown id returns false so that a
    // subclass can handle it first and pass the rest here.
    switch (id) {
    case SaveAttachmentsContextMenu::Open:
    case ComposeEmailContextmenu::Open: OpenButton(); return true;
    case SaveAttachmentsContextMenu::Save:
    case ComposeEmailContextmenu::Save: SaveButton(); return true;
    case SaveAttachmentsContextMenu::SelectAll:
    case ComposeEmailContextmenu::SelectAll: SelectAllButton(); return true;
    case ComposeEmailContextmenu::Delete: DeleteAttachment(); return true;
    default: return false;
    }
}

void EMailDialog::OpenButton()
{
    OATTACHLIST->Open(OEMAIL);
}

void EMailDialog::SaveButton()
{
    OATTACHLIST->Save(OEMAIL, QString());
}

void EMailDialog::SelectAllButton()
{
    OATTACHLIST->SelectAll();
}

void EMailDialog::FileSaveAs()
{
    MailIndex->FileSaveAs(this, &OEMAIL);
}

void EMailDialog::AddressBook()
{
    // Without a main window nothing opens.
    if (OMAINWINDOW)
        OMAINWINDOW->OpenAddressBook();
}

void EMailDialog::EndWindow()
{
    close();
}

// The base window's attachments stay; the compose window overrides this to remove them.
void EMailDialog::DeleteAttachment()
{
}

bool EMailDialog::ListViewKeyDown(int key)
{
    if (key == Qt::Key_Delete) {
        DeleteAttachment();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OpenButton();
    }
    // Always true, so Delete, Return and Enter never reach the list itself.
    return true;
}

void EMailDialog::ListViewMouseButtonDoubleClick()
{
    OpenButton();
}

bool EMailDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form && event->type() == QEvent::Resize && !isMinimized())
        Resize();
    // Only Delete, Return and Enter are taken; every other key goes on to the list.
    if (OATTACHLIST && watched == OATTACHLIST) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter)
                return ListViewKeyDown(key);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void EMailDialog::keyPressEvent(QKeyEvent* event)
{
    // The controls leave Escape to the window, which closes as the close box does.
    if (event->key() == Qt::Key_Escape) {
        EndWindow();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
