#pragma once

#include "platform/Export.h"

#include <QList>
#include <QListWidget>
#include <QString>

class CEmail;
class QListWidgetItem;

// The list of the attachments of one message, shown as small icons with the text
// "name (size);", and the commands on them. Every command takes the message whose
// attachments the list shows; the list keeps no reference to it.
//
// Item i (from 1, in the message's attachment order) carries the attachment number i as
// its FILESATTACHED value (the item's data under FilesAttachedRole); the commands find an
// attachment through that value, never through the item's row.
//
// The dialogs (the virus warning, the progress window) are owned by the window that holds
// the list; message boxes and the folder chooser come from the Prompter without owner.
class ORVEX_EXPORT AttachmentListView : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int FilesAttachedRole = Qt::UserRole;

    explicit AttachmentListView(QWidget* parent = nullptr);

    // Shows the attachments of email, replacing whatever the list showed.
    void Fill(const CEmail& email);
    // Opens the first selected attachment with the desktop's application for its type, after
    // the virus warning; the warning's "save" choice saves every selected attachment instead.
    void Open(const CEmail& email);
    // Saves the selected attachments into folder, under their own names made safe: nothing
    // is written outside the folder and no existing file is replaced. An empty folder asks the
    // user for one, starting at the attachments folder of the settings. Afterwards one box
    // names every file written ("Attachments Saved"), another every file that could not be.
    void Save(const CEmail& email, const QString& folder);
    // After a confirmation, removes the selected attachments from email, the highest number
    // first. The list is not filled again; the caller does that.
    void Delete(CEmail& email);
    // Selects every item and gives the list the input focus.
    void SelectAll();

    // The selected items in ascending row order, and their number.
    QList<QListWidgetItem*> GetSelectedArray() const;
    int GetSelectedCount() const;

    // The attachment number an item stands for.
    static int AttachmentNumber(const QListWidgetItem* item);
};
