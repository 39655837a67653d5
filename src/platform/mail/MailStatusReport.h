#pragma once

#include "platform/Export.h"

#include <QString>

// What a session's status report is about. The sessions report through a number (the codes
// of MailStatus); MailStatusReport::Of names what each number means, so that no owner reads
// meaning from where a number lies.
enum class MailStatusKind {
    Yield,      // waiting inside an operation: the answer false stops it
    Bytes,      // information: bytes moved since the last report
    Connecting, // information: "Connecting to host:port"
    Reply,      // information: one reply line of the server
    Security,   // information: whether the connection is encrypted
    Failure,    // information: why the operation failed
    Notice,     // information: what the user can do about a failure, a whole sentence
    Other,      // a code no session makes
};

// One status report: its code as the session gave it, what it is about and its text.
struct ORVEX_EXPORT MailStatusReport
{
    int code = 0;
    MailStatusKind kind = MailStatusKind::Other;
    QString information;

    // The report a session makes with code and information.
    static MailStatusReport Of(int code, const QString& information);
    // True for the reports a status line shows: all but the yield and the byte counts.
    bool Shown() const;
    // True when a status line shows the information whole rather than cut short.
    bool ShownWhole() const;
};
