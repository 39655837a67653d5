#pragma once

#include "platform/Export.h"
#include "settings/PopAccount.h"
#include "transfer/ChooseDownloadWork.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class CMessage;
class Mailbox;
class QTreeWidgetItem;

namespace Ui {
class ChooseDownloadDialog;
}

// The header inspection: lists the headers of the mail waiting on the POP3 server (date,
// time, sender, subject, size) and lets the user tick messages to download into the Inbox
// (optionally deleting them on the server afterwards) or to delete on the server unread.
// "Test Mail IDs" shows the server's unique message IDs.
//
// The dialog shows and ticks; the server work is the ChooseDownloadWork's. When another
// program holds the account's download lock, nothing is done and the dialog stays open.
class ORVEX_EXPORT ChooseDownloadDialog : public QDialog
{
    Q_OBJECT

public:
    // Images of the tick column.
    enum Image { Unticked = 1, Ticked = 2 };

    // owner: the window that takes the status reports of the header download and the ID
    // listing (the main window); account: whose mail, on which server; store: the mail
    // index the messages go into.
    ChooseDownloadDialog(QWidget* owner, const PopAccount& account, Mailbox& store);
    ~ChooseDownloadDialog() override;

    // Gives the dialog the size the user left it at the last time (at first its own size)
    // and runs it as a modal dialog; the header download follows once the dialog is on
    // screen. The size it is closed at is kept for the next time. Returns the dialog's result.
    int Show();
    // Fills the list with the headers waiting on the server.
    void PostShowDialog();
    // Adds one unticked item for message (number: its POP3 number; size in bytes).
    void AddListViewItem(const CMessage& message, int number, qint64 size, const QString& id = QString());

    // "DELETE", "DOWNLOAD", or empty when neither radio button is on.
    QString SelectionOptions() const;
    void SetSelectionOptions(const QString& value);

    int ItemCount() const;
    // The image of item row (Unticked or Ticked), and the text of a column of it
    // (MailDate, MailTime, MailSender, MailSubject, MailSize, MailNum).
    int ItemImage(int row) const;
    QString ItemText(int row, const QString& column) const;
    // Toggles the tick of item row as a mouse press on it does.
    void ToggleItem(int row);

public Q_SLOTS:
    void OKButton();
    void CloseButton();
    void ReprocessHeaders();
    void SelectAllButton();
    void UnSelectAllButton();
    void InvertSelectionButton();
    void TestMailIDButton();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PostInit(bool deleteOnServer);
    void ListViewMouseButtonDown(QTreeWidgetItem* item);
    void ButtonClick();
    void SetImage(QTreeWidgetItem* item, int image);
    QList<ChooseDownloadWork::Selected> TickedMessages() const;

    std::unique_ptr<Ui::ChooseDownloadDialog> m_ui;
    ChooseDownloadWork m_work;
    QSize m_size;
    // Distance of each right-anchored button from the right edge, and of the list's
    // corner from the bottom-right corner, as the template places them.
    QList<QPair<QWidget*, int>> m_rightAnchored;
    QSize m_listMargin;
    bool m_shownOnce = false;
};
