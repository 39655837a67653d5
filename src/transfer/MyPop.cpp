/*
 * Each POP3 status report goes to the owner first. Received bytes build up in m_heldBytes and
 * reach the attached window only when the pace allows. A yield report dispatches events and turns
 * Cancel into a false answer.
 */
#include "transfer/MyPop.h"

#include "common/ProgressWindow.h"
#include "platform/mail/MailError.h"
#include "store/MyStorage.h"

#include <QCoreApplication>

#include <limits>

MyPop::MyPop(QObject* owner, const ServerEndpoint& endpoint)
    : CPop(endpoint, MailStorage)
    , m_owner(owner)
{
}

MyPop::~MyPop() = default;

void MyPop::Progress(ProgressWindow* window, bool countBytes)
{
    // The window being replaced gets the bytes it still owes before m_progress changes, so that no
    // count is lost or charged to the next window.
    showHeldBytes();
    m_progress = window;
    m_countBytes = countBytes;
    // The pace restarts with every attach or detach.
    m_pace = ProgressPace(m_clock);
}

void MyPop::showHeldBytes()
{
    if (m_progress && m_heldBytes > 0)
        m_progress->StepIt(m_heldBytes);
    m_heldBytes = 0;
}

void MyPop::ProgressClock(ProgressPace::Clock clock)
{
    m_clock = std::move(clock);
    m_pace = ProgressPace(m_clock);
}

bool MyPop::InternetStatus(int code, const QString& information)
{
    m_owner.forward(code, information);
    if (!m_progress)
        return true;
    if (code == MailStatus::PopBytes && m_countBytes) {
        // Not a number: a step of 0.
        const quint64 bytes = information.trimmed().toULongLong();
        // The sum saturates instead of wrapping: with max minus 5 held and 10 more bytes, the held
        // count becomes the maximum.
        m_heldBytes = bytes > std::numeric_limits<quint64>::max() - m_heldBytes ? std::numeric_limits<quint64>::max()
                                                                                : m_heldBytes + bytes;
        if (m_pace.Due())
            showHeldBytes();
    } else if (code == MailStatus::PopYield) {
        QCoreApplication::processEvents();
        // QPointer nulls a window destroyed during processEvents, and the answer is then true.
        return !m_progress || !m_progress->Cancel();
    }
    return true;
}
