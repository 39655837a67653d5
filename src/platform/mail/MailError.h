#pragma once

#include <QString>

// Why a POP3 or SMTP operation failed. A small closed set; the text that goes with it says
// the rest in words a user understands.
enum class MailErrorKind {
    None,
    Settings,  // the server name, an address or the account cannot be used as given
    Network,   // no connection, or the connection was lost
    Timeout,   // the server stayed silent too long
    Tls,       // the TLS handshake failed or the server's certificate was not trusted
    Insecure,  // the security setting demands TLS and the server does not offer it
    Auth,      // the server refused the account name or password
    Refused,   // the server refused a command (-ERR, 4xx/5xx)
    Protocol,  // the server answered something that makes no sense here
    Aborted,   // the owner answered false to a yield report
    LocalFile, // an attachment file could not be read, or a download could not be written
    TooLarge,  // the message is larger than the session accepts
};

// Status report codes passed to InternetStatus. The yield and byte-count codes are the
// ones the session owners act on; the others carry a line of text for display.
// MailStatusReport::Of says what each code is about.
namespace MailStatus {
constexpr int PopYield = 40;      // waiting inside a POP3 operation: answer false to stop it
constexpr int PopBytes = 41;      // text: bytes received since the last report
constexpr int PopConnecting = 42; // text: "Connecting to host:port"
constexpr int PopReply = 43;      // text: one reply line of the server, control characters removed
constexpr int PopSecurity = 44;   // text: whether the connection is encrypted
constexpr int PopFailure = 45;    // text: why the operation failed
// text: what the user can do about a failure, a whole sentence, shown uncut
constexpr int PopNotice = 10046;
constexpr int SmtpYield = 30;
constexpr int SmtpBytes = 31; // text: bytes sent since the last report
constexpr int SmtpConnecting = 32;
constexpr int SmtpReply = 33;
constexpr int SmtpSecurity = 34;
constexpr int SmtpFailure = 35;
constexpr int SmtpNotice = 10036;
} // namespace MailStatus
