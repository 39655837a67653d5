#pragma once

#include "platform/mail/MessageAttachment.h"
#include "platform/mail/MessageHeaderFields.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the client keeps of a parsed message (internal to this folder).
struct ParsedMessage
{
    MessageHeaderFields fields;
    QString headerText;
    QString body;     // the first text/plain part that is not an attachment, at any depth
    QString bodyHtml; // the first text/html part that is not an attachment, at any depth
    QList<MessageAttachment> attachments;
};

// Parses raw message text leniently: broken boundaries, bare LF, missing headers and 8-bit
// junk give the best message possible.
ParsedMessage ReadMessage(const QByteArray& raw);
