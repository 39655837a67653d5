#pragma once

#include "common/CommandMenuTarget.h"
#include "common/EndableWindow.h"
#include "common/MainWindowPointer.h"
#include "platform/Export.h"
#include "platform/mail/CEmail.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStyle>

class AttachmentListView;
class QLabel;
class QToolBar;

// The common base of the compose and the display window: a top-level window with a tool
// bar, a form (its central widget) and a status bar. It holds the message the window works
// on and the main window that opened it, lays out the attachment strip and the body, routes
// the keys and the mouse of the attachment list to the attachment commands, and closes the
// window on Escape.
//
// Layout, in pixels of the form: the attachment strip starts at y 86. Without attachments
// the strip is hidden and the body starts at y 90. With attachments the list is as high as
// its items need (one extra scroll-bar height of 17 for a single row that is wider than the
// list), at most 64, and the body starts 2 pixels below it. The body fills the rest.
//
// Subclasses fill OMAINWINDOW, OEMAIL, OATTACHLABEL, OATTACHLIST and OBODY in their set-up,
// then call SetAttachments and size the window, which lays everything out.
class ORVEX_EXPORT EMailDialog : public QMainWindow, public EndableWindow, public CommandMenuTarget
{
    Q_OBJECT

public:
    // Where the strip starts, and where the body starts when there is no strip.
    static constexpr int AttachListTop = 86;
    static constexpr int BodyTopWithoutAttachments = 90;
    static constexpr int MaxAttachListHeight = 64;
    static constexpr int ScrollBarAllowance = 17;

    ~EMailDialog() override;

    // The body's top edge for a message with attachmentCount attachments whose list items
    // cover viewRect (list coordinates) in a list of listWidth pixels; the list's height is
    // put into listHeight when there are attachments.
    static int BodyTop(int attachmentCount, const QRect& viewRect, int listWidth, int* listHeight = nullptr);

    MainWindowPointer OMAINWINDOW;
    CEmail OEMAIL;
    int NATTACHCOUNT = 0;
    QWidget* OATTACHLABEL = nullptr;
    AttachmentListView* OATTACHLIST = nullptr;
    QWidget* OBODY = nullptr;
    int NATTACHLEFT = 0;

    // The attachment list's context menu items: open, save, select all and delete.
    bool RunMenuItem(int id) override;

    // Gives control width and height in pixels, keeping its position.
    EMailDialog& SetControlSize(QWidget* control, int width, int height = 23);
    // Refills the attachment strip from OEMAIL and shows or hides it.
    EMailDialog& SetAttachments();
    // The bounding rectangle of all items of the attachment list.
    QRect AttachmentViewRect() const;

public Q_SLOTS:
    void OpenButton();
    void SaveButton();
    void SelectAllButton();
    // Saves this window's message as a file.
    void FileSaveAs();
    // The main window's address book, for managing contacts.
    void AddressBook();
    // Tool bar commands by command id.
    virtual void MenuCommand(int id) = 0;
    // Closes the window.
    void EndWindow() override;
    // Removes the selected attachments, where the window lets the user change them; the
    // base window's attachments stay.
    virtual void DeleteAttachment();

protected:
    explicit EMailDialog(MainWindowCommands* mainWindow, const CEmail& email);

    // Makes form the window's form surface.
    void SetForm(QWidget* form);
    // The attachment strip (its label and list) and the body control of the form.
    void SetStrip(QWidget* label, AttachmentListView* list, QWidget* body);
    QWidget* Form() const { return m_form; }
    // Lays out the attachment list and the body.
    EMailDialog& ResizeBody();
    // The control keeps its right margin: stretch grows its width, otherwise it moves.
    void FollowRightEdge(QWidget* control, bool stretch);
    // The status bar with its message area and the time.
    void EnableStatusBar();
    // The tool bar "MainToolBar"; each button sends its command id to MenuCommand.
    QToolBar* NewToolBar();
    void AddToolButton(QToolBar* bar, const QString& themeIcon, QStyle::StandardPixmap fallback, int id,
                       const QString& caption, const QString& toolTip);
    // The tool bar buttons with these command ids are off while the main window runs a
    // mail transfer.
    void HoldDuringTransfer(const QList<int>& commands);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct RightAnchor
    {
        QWidget* control;
        int margin;
        bool stretch;
    };

    // Keys in the attachment list: Delete runs DeleteAttachment,
    // Enter opens. Returns true when the key was taken.
    bool ListViewKeyDown(int key);
    void ListViewMouseButtonDoubleClick();
    void Resize();
    void TransferRunningChanged(bool running);

    QWidget* m_form = nullptr;
    QList<RightAnchor> m_rightAnchors;
    QList<int> m_heldCommands;
    QMetaObject::Connection m_transferWatch;
    QLabel* m_clock = nullptr;
};
