#pragma once

#include "platform/Export.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class CInternetSession;
class CMessage;
class MyPop;
class PopDownload;
class ProgressWindow;
class ServerIds;
class QTreeWidgetItem;

namespace Ui {
class ChooseDownloadDialog;
}

// The header inspection: lists the headers of the mail waiting on the POP3 server (date,
// time, sender, subject, size) and lets the user tick messages to download into the Inbox
// (optionally deleting them on the server afterwards) or to delete on the server unread.
// "Test Mail IDs" shows the server's unique message IDs.
//
// Every server action opens its own connection. Each listed message keeps its unique ID;
// the processing maps every ticked item to its current number by that ID, so a mailbox that
// changed in between never makes it act on other messages (an item whose message is gone is
// skipped with a line in the error text). Without UIDL the listed numbers are used.
//
// The download runs on the transfer core that the full download uses too (PopDownload):
// only messages that were retrieved and stored are deleted after it, and only after they
// were flushed to disk (and noted in the account's UidLedger); when a cancel has cut the
// connection, the deletions run on a new one. A ticked message that an earlier session
// stored already is not stored again, only deleted when so ticked.
// The processing holds the account's DownloadLock for its whole session; when another
// program holds it, nothing is done and the dialog stays open.
class ORVEX_EXPORT ChooseDownloadDialog : public QDialog
{
    Q_OBJECT

public:
    // Images of the tick column.
    enum Image { Unticked = 1, Ticked = 2 };

    // owner: the window that takes the status reports of the header download and the ID
    // listing (the main window).
    explicit ChooseDownloadDialog(QWidget* owner);
    ~ChooseDownloadDialog() override;

    // Gives the dialog the size the user left it at the last time (at first its own size)
    // and runs it as a modal dialog; the header download follows once the dialog is on
    // screen. The size it is closed at is kept for the next time. Returns the dialog's result.
    int Show();
    // Logs on and fills the list with the headers.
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
    struct Pair
    {
        int number = 0;
        qint64 size = 0;
        QString id;
        QString subject;
    };

    void PostInit();
    void ListViewMouseButtonDown(QTreeWidgetItem* item);
    void ButtonClick();
    void SetImage(QTreeWidgetItem* item, int image);
    QList<Pair> TickedPairs() const;
    // Maps pairs to the numbers that ids (the listing of the logged-on session) gives their
    // IDs; pairs whose message is gone are removed (with failureLine added to errors for
    // each when not null).
    static void MapToCurrentNumbers(const ServerIds& ids, QList<Pair>& pairs, QString* errors,
                                    const QString& failureLine);
    // Logs on and downloads or deletes the pairs, then ends the session; errors gets a line
    // per failure, skipped one per message not downloaded because it is still stored. False
    // when the log-on failed.
    bool ProcessOnServer(QList<Pair> pairs, bool download, QString& errors, QString& skipped);
    // Runs step, a wait on pop's server, while a progress window of its own showing text
    // keeps the windows alive and offers Cancel; step's result.
    bool WaitOnServer(MyPop& pop, const QString& text, const std::function<bool(ProgressWindow&)>& step);
    // Download mode on the transfer core of pop; false when the session must end without
    // QUIT. deleted: set when pop's server accepted a deletion.
    bool DownloadSelected(MyPop& pop, PopDownload& transfer, const QList<Pair>& pairs, ProgressWindow& progress,
                          QString& errors, QString& skipped, bool& deleted);
    // Deletes the pairs from the last to the first through remove, a deletion on session;
    // true when remove succeeded for one of them at least.
    bool DeleteSelected(const QList<Pair>& pairs, ProgressWindow& progress, QString& errors, bool countDown,
                        const CInternetSession& session, const std::function<bool(int)>& remove);

    std::unique_ptr<Ui::ChooseDownloadDialog> m_ui;
    QWidget* m_owner;
    QSize m_size;
    // Distance of each right-anchored button from the right edge, and of the list's
    // corner from the bottom-right corner, as the template places them.
    QList<QPair<QWidget*, int>> m_rightAnchored;
    QSize m_listMargin;
    bool m_shownOnce = false;
};
