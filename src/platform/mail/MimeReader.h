#pragma once

#include "platform/mail/MessageAttachment.h"
#include "platform/mail/MessageHeaderFields.h"

#include <QByteArray>
#include <QList>
#include <QString>

class CStorage;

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
// junk give the best message possible. One message keeps at most 1000 attachments, taking
// on disk (at least 4 KiB a file) no more than twice the message's size and 1 MiB: the
// attachments beyond are dropped and a note at the end of the bodies names them.
ParsedMessage ReadMessage(const QByteArray& raw);
// The same for raw message text in a file, which is read as the parts need it rather than
// held in memory: with a storage, the attachments are decoded straight into new store files
// (see CStorage::NewDecodedFile), else held in memory. False when the file cannot be opened.
[[nodiscard]] bool ReadMessageFile(const QString& path, ParsedMessage* result, CStorage* storage);
