/*
 * Passes the SMTP session's reports to its owner. Each sent-bytes report steps the attached window
 * at once, without pacing. A yield report gets its answer from the window's Cancel.
 */
#include "transfer/MySmtp.h"

#include "common/ProgressWindow.h"
#include "platform/mail/MailError.h"

#include <QCoreApplication>

MySmtp::MySmtp(QObject* owner, CEmail* email, const ServerEndpoint& endpoint)
    : CSmtp(email, endpoint)
    , m_owner(owner)
{
    SetTimeOut(DefaultTimeOut);
    SetMailApplication(ApplicationName);
}

MySmtp::~MySmtp() = default;

void MySmtp::Progress(ProgressWindow* window)
{
    m_progress = window;
}

bool MySmtp::InternetStatus(int code, const QString& information)
{
    bool answer = m_owner.forward(code, information);
    if (code == MailStatus::SmtpBytes && m_progress) {
        // Not a number: a step of 0.
        m_progress->StepIt(information.trimmed().toULongLong());
    } else if (code == MailStatus::SmtpYield) {
        QCoreApplication::processEvents();
        // This replaces the owner's answer. A window closed during processEvents is null here and
        // answers true.
        answer = !m_progress || !m_progress->Cancel();
    }
    return answer;
}
