#pragma once

#include <QByteArray>
#include <QString>

// One attachment of a message. Its content lives in exactly one of three places: in memory
// (a parsed message whose attachments are not stored yet), in a file of the message store
// that the message owns (storedName), or in a file outside the store that the message only
// reads (sourcePath: a file the user attached, or the file of another message).
struct MessageAttachment
{
    QString fileName;  // safe file name (see SafeAttachmentName)
    QString mimeType;  // "application/pdf"; "application/octet-stream" when unknown
    QString contentId; // without angle brackets; empty when none
    bool isInline = false;
    qint64 size = 0;   // bytes of the decoded content
    QByteArray data;
    bool inMemory = false;
    QString sourcePath;
    QString storedName;
};
