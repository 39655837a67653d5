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
    return {EmailField::Sent, EmailField::Date, EmailField::Time, EmailField::From, EmailField::Subject,
            EmailField::Size, EmailField::HasAttachments, EmailField::To, EmailField::Unread};
}

const QIcon& image(int number)
{
    static const QIcon read = READICO();
    static const QIcon unread = UNREADICO();
    static const QIcon sent = SENTICO();
    switch (number) {
    case MessageListModel::SentImage:
        return sent;
    case MessageListModel::UnreadImage:
        return unread;
    default:
        return read;
    }
}

} // namespace

MessageListModel::MessageListModel(std::unique_ptr<MailboxListing> listing, QObject* parent)
    : DbTableModel(listing->Cursor(), listFields(), parent)
    , m_listing(std::move(listing))
{
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_listing->Reread(); });
    const QStringList captions = {QStringLiteral("."),    QStringLiteral("Date"), QStringLiteral("Time"),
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
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, CorrespondentColumn), index(rowCount() - 1, CorrespondentColumn));
}

int MessageListModel::Icon(int row) const
{
    if (field(row, StateColumn).toBool())
        return SentImage;
    return field(row, UnreadColumn).toBool() ? UnreadImage : ReadImage;
}

QVariant MessageListModel::field(int row, int column) const
{
    const qint64 record = recNo(row);
    if (record == 0 || column < 0 || column >= fields().size())
        return {};
    return m_listing->Field(record, fields().at(column));
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    switch (role) {
    case RecNoRole:
        return index.column() == DateColumn ? QVariant(recNo(row)) : QVariant();
    case IconRole:
        return index.column() == StateColumn ? QVariant(Icon(row)) : QVariant();
    case Qt::DecorationRole:
        return index.column() == StateColumn ? QVariant(image(Icon(row))) : QVariant();
    case Qt::FontRole:
        if (Icon(row) == UnreadImage) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == AttachColumn)
            return QVariant(Qt::AlignCenter);
        return {};
    case Qt::ToolTipRole:
        return index.column() == SubjectColumn ? data(index, Qt::DisplayRole) : QVariant();
    case Qt::DisplayRole:
        break;
    case Qt::EditRole:
        return field(row, index.column());
    default:
        return {};
    }
    switch (index.column()) {
    case StateColumn:
        return QString();
    case DateColumn:
        return DToC(field(row, DateColumn).toDate());
    case CorrespondentColumn:
        return field(row, m_showsSender ? CorrespondentColumn : ToColumn).toString().trimmed();
    case SizeColumn:
        return FileSizeString(field(row, SizeColumn), true);
    case AttachColumn:
        return field(row, AttachColumn).toBool() ? QStringLiteral("#") : QString();
    default: {
        const QVariant value = field(row, index.column());
        return value.typeId() == QMetaType::QString ? QVariant(value.toString().trimmed()) : value;
    }
    }
}
