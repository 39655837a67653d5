#pragma once

#include "platform/Export.h"
#include "platform/mail/CSmtp.h"
#include "transfer/SessionOwner.h"

#include <QPointer>
#include <QString>

class CEmail;
class ProgressWindow;

// The client's SMTP session: a CSmtp with a TimeOut of 5000 ms (for the TCP connection; the
// server's answers are waited for as CSmtp::ReplyTimeOuts says) and the client's name as
// X-Mailer, that passes every status report on to its owner (see SessionOwner), advances an
// attached progress window by the bytes sent, and keeps the windows alive while it waits.
//
// Yield report (30): the waiting events are dispatched (QCoreApplication::processEvents,
// which never waits for new ones), with or without a progress window; the answer is true
// without a progress window, else false once the user has cancelled in it, which ends the
// running send. Every other report is answered with the owner's answer (false without owner).
class ORVEX_EXPORT MySmtp : public CSmtp
{
public:
    static inline const QString ApplicationName = QStringLiteral("SMTP Mail Client - Powered by Tarnwick");
    static constexpr int DefaultTimeOut = 5000;

    // owner: the status owner, dropped when it is no SessionStatusOwner. email, endpoint: as
    // for CSmtp (see SmtpEndpoint).
    explicit MySmtp(QObject* owner, CEmail* email = nullptr, const ServerEndpoint& endpoint = ServerEndpoint());
    ~MySmtp() override;

    // The SMTP port (the session's Port); the sending flow sets it from the settings.
    quint32 SMTPPORT() const { return Port(); }
    void SetSMTPPORT(quint32 port) { SetPort(port); }

    // Attaches the shown progress window, or detaches it with nullptr.
    void Progress(ProgressWindow* window);
    // The owner kept; null when none was given or it was dropped.
    QObject* StatusOwner() const { return m_owner.object(); }

    // Forwards the report to the owner and acts on the sent-bytes (31) and yield (30)
    // reports as above.
    bool InternetStatus(int code, const QString& information) override;

private:
    SessionOwner m_owner;
    QPointer<ProgressWindow> m_progress;
};
