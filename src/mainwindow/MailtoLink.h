#pragma once

#include "platform/Export.h"

#include <QString>
#include <QStringList>

#include <optional>

// A mailto: link (RFC 6068) taken apart into the fields of a new message: the addresses
// before the "?" and those of "to" fields go to To, "cc" and "bcc" fields to CC and BCC,
// the first "subject" and the first "body" field to subject and body. Every other field
// (attachments, senders, headers of any kind) is ignored: the link comes from outside, so
// it may fill what the user sees and sends only after reading, nothing more.
//
// Names and values are percent-decoded as UTF-8 after the link is split at its "?", "&",
// "=" and "," signs, so an encoded sign is text. A "+" stays a "+". Line breaks in the body
// (%0D%0A) become the editor's line ends; the subject and the addresses are one line each,
// a line break in them becomes a blank.
class ORVEX_EXPORT MailtoLink
{
public:
    // True when the text begins with the scheme "mailto:", in any case.
    static bool IsMailtoLink(const QString& text);
    // The fields of a link; nothing when the text is not a mailto: link.
    static std::optional<MailtoLink> Parse(const QString& link);

    QStringList To() const { return m_to; }
    QStringList CC() const { return m_cc; }
    QStringList BCC() const { return m_bcc; }
    QString Subject() const { return m_subject.value_or(QString()); }
    QString Body() const { return m_body.value_or(QString()); }

private:
    void AddField(const QString& name, const QString& value);

    QStringList m_to;
    QStringList m_cc;
    QStringList m_bcc;
    std::optional<QString> m_subject;
    std::optional<QString> m_body;
};
