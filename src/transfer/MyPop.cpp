#include "transfer/MyPop.h"

#include "common/ProgressWindow.h"
#include "platform/mail/MailError.h"
#include "store/MyStorage.h"

#include <QCoreApplication>

MyPop::MyPop(QObject* owner, const ServerEndpoint& endpoint)
    : CPop(endpoint, MailStorage)
    , m_owner(owner)
{
}

MyPop::~MyPop() = default;

void MyPop::Progress(ProgressWindow* window, bool countBytes)
{
    m_progress = window;
    m_countBytes = countBytes;
}

bool MyPop::InternetStatus(int code, const QString& information)
{
    m_owner.forward(code, information);
    if (!m_progress)
        return true;
    if (code == MailStatus::PopBytes && m_countBytes) {
        // Not a number: a step of 0.
        m_progress->StepIt(information.trimmed().toULongLong());
    } else if (code == MailStatus::PopYield) {
        QCoreApplication::processEvents();
        return !m_progress || !m_progress->Cancel();
    }
    return true;
}
