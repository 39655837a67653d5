#pragma once

#include "platform/mail/MessageAttachment.h"
#include "platform/mail/MessageHeaderFields.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Everything that goes into a message in Internet format (internal to this folder).
struct MimeContent
{
    MessageHeaderFields fields;
    QString headerText; // fields that the properties do not govern are kept from here
    QString body;
    QString bodyHtml;
    struct Part
    {
        MessageAttachment meta;
        QByteArray content;
    };
    QList<Part> attachments;
    QString mailer; // X-Mailer, empty for none
};

// The message in Internet format: RFC 5322 header without Bcc, MIME 1.0 body, CRLF line ends,
// every part 7-bit safe (quoted-printable or base64 as fits). Text and HTML body become
// multipart/alternative; inline attachments with a Content-ID travel with the HTML part in
// multipart/related; other attachments make the message multipart/mixed.
QByteArray WriteMessage(const MimeContent& content);
