#pragma once

#include "platform/mail/MessageAttachment.h"

#include <QList>
#include <QString>

// The attachment information text kept in the mail index (E_ATTACHS): the only link from an
// index record to the attachment files of the message store. Stable across versions:
//
//   ORVEX-ATTACHMENTS 1
//   <stored name>\t<size>\t<MIME type>\t<disposition>\t<content id>\t<file name>
//   ... one line per attachment, in attachment order, lines ending in LF
//
// Every field is percent-encoded (RFC 3986 unreserved characters stay as they are), so no
// field can hold a tab or a line end. The stored name is a plain file name inside the store
// directory, empty when the attachment has no stored file; disposition is "attachment" or
// "inline". Readers ignore fields beyond the sixth, so later versions may add fields.
namespace attachmentinfo {

QString format(const QList<MessageAttachment>& attachments);
// Attachments listed by text; none when the text is not in this format. A stored name
// that is not a plain file name is dropped (the attachment then has no stored file).
QList<MessageAttachment> parse(const QString& text);

} // namespace attachmentinfo
