/*
 * Reads records of the mail index by number through an EmailStore cursor owned by each instance,
 * so MailIndex never moves. Record 0, negative numbers and failed moves give nothing.
 */
#include "store/IndexRecords.h"

#include "store/EmailStore.h"

#include <QCryptographicHash>

IndexRecords::IndexRecords()
    : m_cursor(std::make_unique<EmailStore>())
{
}

IndexRecords::~IndexRecords() = default;

qint64 IndexRecords::LastRec() const
{
    return m_cursor->LastRec();
}

std::optional<QString> IndexRecords::Header(qint64 recNo, bool liveOnly)
{
    if (recNo <= 0 || !m_cursor->GoTo(recNo) || (liveOnly && m_cursor->Deleted()))
        return std::nullopt;
    return m_cursor->FieldGet(EmailField::Header).toString();
}

QString IndexRecords::Digest(qint64 recNo)
{
    if (recNo <= 0 || !m_cursor->GoTo(recNo))
        return {};
    QByteArray fields;
    // Each field ends with the 0x1f separator, so fields "ab","c" and "a","bc" digest differently.
    // The result is the 40 hex digits of SHA-1.
    for (const QString& field : {EmailField::Date, EmailField::Time, EmailField::Size, EmailField::Header})
        fields += m_cursor->FieldGet(field).toString().toUtf8() + '\x1f';
    return QString::fromLatin1(QCryptographicHash::hash(fields, QCryptographicHash::Sha1).toHex());
}
