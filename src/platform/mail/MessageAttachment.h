#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class DecodedFile;

// One attachment of a message. Its content lives in exactly one of four places: in memory
// (a parsed message whose attachments are not stored yet), in a file of the message store
// that the message owns (storedName), in a file outside the store that the message only
// reads (sourcePath: a file the user attached, or the file of another message), or in a
// store file it was decoded into that no message owns yet (decoded: a parsed message read
// from a file, whose attachments are never held whole in memory).
struct MessageAttachment
{
    QString fileName;  // safe file name (see SafeAttachmentName)
    QString mimeType;  // "application/pdf"; "application/octet-stream" when unknown
    QString contentId; // without angle brackets; empty when none
    bool isInline = false;
    qint64 size = 0; // bytes of the decoded content
    QByteArray data;
    bool inMemory = false;
    QString sourcePath;
    QString storedName;
    std::shared_ptr<DecodedFile> decoded;
};
