/*
 * Holds a message header both as parsed fields and as header text, moving between the two through
 * GMime and the mailheader helpers. The raw constructor parses only the header part and remembers
 * the raw size. Setters clean and normalise what they store. GetHeaderInfo copies text to fields
 * and SetHeaderInfo copies fields to text, so after changing one side the caller must pick the
 * direction.
 */
#include "platform/mail/CMessage.h"

#include "platform/mail/AddressText.h"
#include "platform/mail/MailText.h"
#include "platform/mail/MessageHeaderCodec.h"

#include <algorithm>

CMessage::CMessage() = default;

CMessage::CMessage(const QByteArray& raw)
    : m_rawSize(raw.size())
{
    // The header ends at the earlier blank line of either line-end style: with "\n\n" at 40 and
    // "\r\n\r\n" at 100 the end is 40, and with neither the whole input is taken. Two line ends
    // are added so the parser always finds the header's end.
    const qsizetype crlfEnd = raw.indexOf("\r\n\r\n");
    const qsizetype lfEnd = raw.indexOf("\n\n");
    qsizetype end = raw.size();
    if (crlfEnd >= 0)
        end = crlfEnd;
    if (lfEnd >= 0 && lfEnd < end)
        end = lfEnd;
    gmime::Ptr<GMimeMessage> message = gmime::parseMessage(raw.left(end) + "\n\n");
    m_fields = mailheader::read(message.get());
    m_header = mailheader::text(message.get());
}

CMessage::~CMessage() = default;

void CMessage::SetDestList(const QString& text)
{
    m_fields.to = SplitAddressList(text);
}

void CMessage::SetDestList(const QStringList& addresses)
{
    SetDestList(AddressListText(addresses));
}

void CMessage::SetCCList(const QString& text)
{
    m_fields.cc = SplitAddressList(text);
}

void CMessage::SetCCList(const QStringList& addresses)
{
    SetCCList(AddressListText(addresses));
}

void CMessage::SetBCCList(const QString& text)
{
    m_fields.bcc = SplitAddressList(text);
}

void CMessage::SetBCCList(const QStringList& addresses)
{
    SetBCCList(AddressListText(addresses));
}

QString CMessage::From() const
{
    return m_fields.fromAddress.isEmpty() ? m_fields.fromName : FormatAddress(m_fields.fromName, m_fields.fromAddress);
}

void CMessage::SetFrom(const QString& text)
{
    // Both parts are cleared first, so text with no address leaves no sender; of several addresses
    // only the first is kept.
    const QStringList list = SplitAddressList(text);
    m_fields.fromName.clear();
    m_fields.fromAddress.clear();
    if (!list.isEmpty())
        SplitAddress(list.first(), &m_fields.fromName, &m_fields.fromAddress);
}

QString CMessage::FromName() const
{
    return m_fields.fromName.isEmpty() ? m_fields.fromAddress : m_fields.fromName;
}

void CMessage::SetFromName(const QString& name)
{
    m_fields.fromName = RemoveControlCharacters(name).trimmed();
}

void CMessage::SetFromAddress(const QString& address)
{
    m_fields.fromAddress = RemoveControlCharacters(address).trimmed();
}

void CMessage::SetReplyTo(const QString& text)
{
    // Splitting and joining again stores Reply-To as normalised list text.
    m_fields.replyTo = AddressListText(SplitAddressList(text));
}

void CMessage::SetSubject(const QString& subject)
{
    m_fields.subject = RemoveControlCharacters(subject);
}

void CMessage::SetPriority(int priority)
{
    // Out-of-range values are clamped: 0 gives 1, 9 gives 5.
    m_fields.priority = std::clamp(priority, 1, 5);
}

qint64 CMessage::Size() const
{
    // -1 marks a message not built from raw text; its size is then the UTF-8 byte count of the
    // header text.
    return m_rawSize >= 0 ? m_rawSize : m_header.toUtf8().size();
}

QDate CMessage::MailDate() const
{
    return TimeStamp().date();
}

QString CMessage::MailTime() const
{
    const QDateTime stamp = TimeStamp();
    return stamp.isValid() ? stamp.time().toString(QStringLiteral("hh:mm:ss")) : QString();
}

QDateTime CMessage::TimeStamp() const
{
    return m_fields.date.isValid() ? m_fields.date.toLocalTime() : QDateTime();
}

void CMessage::SetTimeStamp(const QDateTime& timeStamp)
{
    m_fields.date = timeStamp;
}

void CMessage::SetInReplyTo(const QString& messageId)
{
    const QString id = RemoveControlCharacters(messageId).trimmed();
    m_fields.inReplyTo = id.isEmpty() ? QStringList() : QStringList{id};
}

void CMessage::SetReferences(const QStringList& messageIds)
{
    m_fields.references.clear();
    for (const QString& messageId : messageIds) {
        const QString id = RemoveControlCharacters(messageId).trimmed();
        if (!id.isEmpty())
            m_fields.references.append(id);
    }
}

QStringList CMessage::ReplyReferences() const
{
    QStringList references = m_fields.references;
    // In-Reply-To stands in only when it holds exactly one id: no References, In-Reply-To {a} and
    // Message-ID b give {a, b}.
    if (references.isEmpty() && m_fields.inReplyTo.size() == 1)
        references = m_fields.inReplyTo;
    if (!m_fields.messageId.isEmpty())
        references.append(m_fields.messageId);
    return references;
}

void CMessage::SetMailHeader(const QString& header)
{
    m_header = UnixLineEnds(header);
}

void CMessage::GetHeaderInfo()
{
    gmime::Ptr<GMimeMessage> message = gmime::parseMessage(m_header.toUtf8() + "\n\n");
    m_fields = mailheader::read(message.get());
}

void CMessage::SetHeaderInfo()
{
    gmime::ensureInitialised();
    // The properties go onto a fresh message together with the current header text, and the header
    // text is then read back from that message.
    gmime::Ptr<GMimeMessage> message(g_mime_message_new(FALSE));
    mailheader::write(message.get(), m_fields, m_header, {});
    m_header = mailheader::text(message.get());
}
