/*
 * Shows a mailbox's records as the message list's columns. Each field is read through the
 * MailboxListing by record number rather than by row, so MessageFilterModel can ask for any record
 * in any order through RecordData and RecordIcon. The base DbTableModel is built on the listing's
 * cursor with the fields of listFields before m_listing takes ownership of the listing, and each
 * reset of the model first makes the listing read again.
 */
#include "mainwindow/MessageListModel.h"

#include "common/FileSizeString.h"
#include "common/Icons.h"
#include "platform/runtime/RunTime.h"
#include "store/EmailStore.h"
#include "store/MailboxListing.h"

#include <QDate>
#include <QFont>

namespace {

QStringList listFields()
{
    // The order is that of the columns, because field(record, column) picks fields().at(column);
    // the last two, To and Unread, get no caption in the constructor.
    return {EmailField::Sent, EmailField::Date,           EmailField::Time, EmailField::From,  EmailField::Subject,
            EmailField::Size, EmailField::HasAttachments, EmailField::To,   EmailField::Unread};
}

const QIcon& image(int number)
{
    // The icons are built on the first call and shared afterwards.
    static const QIcon read = READICO();
    static const QIcon unread = UNREADICO();
    static const QIcon sent = SENTICO();
    switch (number) {
    case MessageListModel::SentImage: return sent;
    case MessageListModel::UnreadImage: return unread;
    default: return read;
    }
}

} // namespace

MessageListModel::MessageListModel(std::unique_ptr<MailboxListing> listing, QObject* parent)
    : DbTableModel(listing->Cursor(), listFields(), parent)
    , m_listing(std::move(listing))
{
    // Connected to this model's own signal, so the listing rereads before the rows are counted
    // again after a reset.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_listing->Reread(); });
    const QStringList captions = {QStringLiteral("."),    QStringLiteral("Date"),    QStringLiteral("Time"),
                                  QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Size"),
                                  QStringLiteral("#")};
    for (int column = 0; column < captions.size(); ++column)
        setHeaderData(column, Qt::Horizontal, captions.at(column));
}

MessageListModel::~MessageListModel() = default;

void MessageListModel::SetShowsSender(bool sender)
{
    if (m_showsSender == sender)
        return;
    m_showsSender = sender;
    // Only the correspondent column's text changes, so a dataChanged on that column is enough and
    // the rows stay as they are.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, CorrespondentColumn), index(rowCount() - 1, CorrespondentColumn));
}

int MessageListModel::RecordIcon(qint64 record) const
{
    // Sent comes first, so a sent message never shows as unread or in bold.
    if (field(record, StateColumn).toBool())
        return SentImage;
    return field(record, UnreadColumn).toBool() ? UnreadImage : ReadImage;
}

QVariant MessageListModel::field(qint64 record, int column) const
{
    // Record 0, which MessageFilterModel gives for rows outside its list, and columns outside the
    // fields read as empty.
    if (record == 0 || column < 0 || column >= fields().size())
        return {};
    return m_listing->Field(record, fields().at(column));
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    return RecordData(recNo(index.row()), index.column(), role);
}

QVariant MessageListModel::RecordData(qint64 record, int column, int role) const
{
    switch (role) {
    // Each extra role answers on one column only, so a view asking every column gets the value
    // once.
    case RecNoRole: return column == DateColumn ? QVariant(record) : QVariant();
    case IconRole: return column == StateColumn ? QVariant(RecordIcon(record)) : QVariant();
    case Qt::DecorationRole: return column == StateColumn ? QVariant(image(RecordIcon(record))) : QVariant();
    case Qt::FontRole:
        if (RecordIcon(record) == UnreadImage) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == SizeColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (column == AttachColumn)
            return QVariant(Qt::AlignCenter);
        return {};
    case Qt::ToolTipRole: return column == SubjectColumn ? RecordData(record, column, Qt::DisplayRole) : QVariant();
    case Qt::DisplayRole: break;
    // EditRole gives the raw field, untrimmed and unformatted, unlike DisplayRole below.
    case Qt::EditRole: return field(record, column);
    default: return {};
    }
    switch (column) {
    case StateColumn: return QString();
    case DateColumn: return DToC(field(record, DateColumn).toDate());
    // With ShowsSender false the column shows the To field instead of From, trimmed.
    case CorrespondentColumn: return field(record, m_showsSender ? CorrespondentColumn : ToColumn).toString().trimmed();
    case SizeColumn: return FileSizeString(field(record, SizeColumn), true);
    case AttachColumn: return field(record, AttachColumn).toBool() ? QStringLiteral("#") : QString();
    default: {
        const QVariant value = field(record, column);
        return value.typeId() == QMetaType::QString ? QVariant(value.toString().trimmed()) : value;
    }
    }
}
