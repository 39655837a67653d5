/*
 * Maps a session's numeric status code to a MailStatusKind, treating each POP3 code and its SMTP
 * counterpart alike, and decides from that kind alone whether a status line shows a report and
 * whether it shows it uncut.
 */
#include "platform/mail/MailStatusReport.h"

#include "platform/mail/MailError.h"

namespace {

// A code in neither MailStatus set becomes Other, which Shown still counts as shown, since only
// Yield and Bytes are hidden.
MailStatusKind KindOf(int code)
{
    switch (code) {
    case MailStatus::PopYield:
    case MailStatus::SmtpYield: return MailStatusKind::Yield;
    case MailStatus::PopBytes:
    case MailStatus::SmtpBytes: return MailStatusKind::Bytes;
    case MailStatus::PopConnecting:
    case MailStatus::SmtpConnecting: return MailStatusKind::Connecting;
    case MailStatus::PopReply:
    case MailStatus::SmtpReply: return MailStatusKind::Reply;
    case MailStatus::PopSecurity:
    case MailStatus::SmtpSecurity: return MailStatusKind::Security;
    case MailStatus::PopFailure:
    case MailStatus::SmtpFailure: return MailStatusKind::Failure;
    case MailStatus::PopNotice:
    case MailStatus::SmtpNotice: return MailStatusKind::Notice;
    default: return MailStatusKind::Other;
    }
}

} // namespace

MailStatusReport MailStatusReport::Of(int code, const QString& information)
{
    return MailStatusReport{code, KindOf(code), information};
}

bool MailStatusReport::Shown() const
{
    return kind != MailStatusKind::Yield && kind != MailStatusKind::Bytes;
}

bool MailStatusReport::ShownWhole() const
{
    return kind == MailStatusKind::Notice;
}
