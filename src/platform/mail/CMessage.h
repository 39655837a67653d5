#pragma once

#include "platform/Export.h"
#include "platform/mail/MessageHeaderFields.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// An Internet message header (RFC 5322, with RFC 2047 encoded words decoded for display).
// A bare CMessage parses headers only; CEmail adds bodies and attachments.
//
// Two views of the header are kept side by side: the properties (addresses, subject,
// priority, date ...) and MailHeader, the whole header text. GetHeaderInfo reads the
// properties from MailHeader; SetHeaderInfo writes them into it, keeping every other field.
//
// Address lists read as arrays of single addresses in display form and are assigned as the
// comma- or semicolon-separated text people type (see AddressText.h).
class ORVEX_EXPORT CMessage
{
public:
    CMessage();
    // Parses the header of raw (a whole message or just its header).
    explicit CMessage(const QByteArray& raw);
    virtual ~CMessage();
    CMessage(const CMessage&) = default;
    CMessage& operator=(const CMessage&) = default;
    CMessage(CMessage&&) = default;
    CMessage& operator=(CMessage&&) = default;

    QStringList DestList() const { return m_fields.to; }
    void SetDestList(const QString& text);
    void SetDestList(const QStringList& addresses);
    QStringList CCList() const { return m_fields.cc; }
    void SetCCList(const QString& text);
    void SetCCList(const QStringList& addresses);
    QStringList BCCList() const { return m_fields.bcc; }
    void SetBCCList(const QString& text);
    void SetBCCList(const QStringList& addresses);

    // The sender in display form ("Ann Smith <ann@x.org>").
    QString From() const;
    void SetFrom(const QString& text);
    // The sender's display name; the address when the sender gave no name.
    QString FromName() const;
    void SetFromName(const QString& name);
    QString FromAddress() const { return m_fields.fromAddress; }
    void SetFromAddress(const QString& address);
    // Reply-To as address list text.
    QString ReplyTo() const { return m_fields.replyTo; }
    void SetReplyTo(const QString& text);
    QString Subject() const { return m_fields.subject; }
    void SetSubject(const QString& subject);
    // 1 (highest) to 5 (lowest); 3 when the message names none. Written as X-Priority.
    int Priority() const { return m_fields.priority; }
    void SetPriority(int priority);

    // Size in bytes: of the raw text parsed, else of the message in Internet format.
    virtual qint64 Size() const;

    // From the Date header, in local time. A missing or unreadable Date gives a null
    // date, an empty time and an invalid time stamp.
    QDate MailDate() const;
    QString MailTime() const; // "hh:mm:ss"
    QDateTime TimeStamp() const;
    void SetTimeStamp(const QDateTime& timeStamp);
    // The Message-ID without angle brackets; empty when none.
    QString MessageID() const { return m_fields.messageId; }
    // The messages this one answers and the thread it belongs to (RFC 5322 section 3.6.4),
    // message ids without angle brackets.
    QStringList InReplyTo() const { return m_fields.inReplyTo; }
    void SetInReplyTo(const QString& messageId);
    QStringList References() const { return m_fields.references; }
    void SetReferences(const QStringList& messageIds);
    // The References of an answer to this message: its References (or, without them, its
    // one In-Reply-To id) followed by its Message-ID.
    QStringList ReplyReferences() const;

    // The whole header text, LF line ends.
    QString MailHeader() const { return m_header; }
    void SetMailHeader(const QString& header);
    // Parses MailHeader into the properties.
    void GetHeaderInfo();
    // Writes the properties into MailHeader (Bcc included; it is never sent).
    void SetHeaderInfo();

protected:
    const MessageHeaderFields& fields() const { return m_fields; }
    MessageHeaderFields& fields() { return m_fields; }
    void setRawSize(qint64 size) { m_rawSize = size; }
    qint64 rawSize() const { return m_rawSize; }

private:
    MessageHeaderFields m_fields;
    QString m_header;
    qint64 m_rawSize = -1;
};
