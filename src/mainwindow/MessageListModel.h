#pragma once

#include "platform/Export.h"
#include "platform/table/DbTableModel.h"

#include <QString>

#include <memory>

class MailboxListing;

// The rows of the main window's message list: the records of one mailbox of the mail
// index, in the index's controlling order within its scope, read in batches as the list
// scrolls (DbTableModel). The seven visible columns are the state icon, date, time, the
// correspondent (sender in the Inbox, first recipient elsewhere), subject, size and the
// attachment mark; two more columns carry E_TO and E_UNREAD for the others and are kept
// hidden by the view.
//
// The rows are those of the model's own MailboxListing, which lives as long as the model
// (a view may read rows until it lets go of the model); fields are read through its reader,
// read again after every reload, so a row always shows what its record holds since the last
// refresh.
//
// The E_DATE column's RecNoRole is the row's record number; the state column's
// IconRole is the row's image number: 3 sent, 2 unread, 1 read.
class ORVEX_EXPORT MessageListModel : public DbTableModel
{
    Q_OBJECT

public:
    enum Column {
        StateColumn,
        DateColumn,
        TimeColumn,
        CorrespondentColumn,
        SubjectColumn,
        SizeColumn,
        AttachColumn,
        ToColumn,
        UnreadColumn,
        VisibleColumns = ToColumn
    };
    enum Image { ReadImage = 1, UnreadImage = 2, SentImage = 3 };
    static constexpr int RecNoRole = Qt::UserRole + 1;
    static constexpr int IconRole = Qt::UserRole + 2;

    explicit MessageListModel(std::unique_ptr<MailboxListing> listing, QObject* parent = nullptr);
    ~MessageListModel() override;

    // The rows listed: Show(box) chooses the mailbox.
    MailboxListing& Listing() { return *m_listing; }

    // Shows senders (Inbox) or recipients (every other mailbox) in the correspondent column.
    void SetShowsSender(bool sender);
    bool ShowsSender() const { return m_showsSender; }
    // Image number of a row: 3 when sent, else 2 when unread, else 1.
    int Icon(int row) const { return RecordIcon(recNo(row)); }
    // The same for a record of the table, listed or not.
    int RecordIcon(qint64 record) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // What data gives for a column of the row of a record, for a record listed or not.
    QVariant RecordData(qint64 record, int column, int role) const;

private:
    QVariant field(qint64 record, int column) const;

    std::unique_ptr<MailboxListing> m_listing;

    bool m_showsSender = true;
};
