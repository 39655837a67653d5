#pragma once

// Reading and writing the header fields of a message with GMime (internal to this folder).

#include "platform/mail/GMimeSupport.h"
#include "platform/mail/MessageHeaderFields.h"

namespace mailheader {

// The fields of a parsed message. A field that occurs twice is read from its first
// occurrence; the address lists To, Cc, Bcc and Reply-To join all of theirs.
MessageHeaderFields read(GMimeMessage* message);
// The decoded Subject (of the first Subject field).
QString subjectOf(GMimeMessage* message);
// The whole header block of a parsed message as text with LF line ends.
QString text(GMimeMessage* message);

struct WriteOptions
{
    bool withBcc = true; // the Bcc field is kept locally but never sent
    QString mailer;      // X-Mailer; empty keeps the one the header text has
};

// Fills an empty message with the fields, and with every other field of headerText that
// the fields do not govern (Received, References, ...). MIME structure fields are left out:
// whoever writes the body adds its own.
void write(GMimeMessage* message, const MessageHeaderFields& fields, const QString& headerText,
           const WriteOptions& options);

// 1 (highest) to 5 (lowest) from X-Priority, Importance or X-MSMail-Priority; 3 when none.
int priorityOf(GMimeObject* object);

} // namespace mailheader
