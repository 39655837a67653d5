#pragma once

#include <QtGlobal>

// How long an SMTP session waits for the server at each step of the dialogue, in
// milliseconds: the client time-outs of RFC 5321 §4.5.3.2. A server that is slow to answer
// is waited for that long, so a message it accepts in the end is not taken for failed and
// sent again; the user's Cancel ends any wait at once. Only tests set other values.
struct SmtpTimeOuts
{
    qint64 greetingMs = 5 * 60 * 1000; // the greeting, and each answer of the log-on
    qint64 mailMs = 5 * 60 * 1000;     // the answer to MAIL FROM and to each RCPT TO
    qint64 dataMs = 2 * 60 * 1000;     // the answer to DATA
    qint64 blockMs = 3 * 60 * 1000;    // each block of the message, until the server takes it
    qint64 endMs = 10 * 60 * 1000;     // the answer to the end of the message
};
