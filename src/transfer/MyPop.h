#pragma once

#include "common/ProgressPace.h"
#include "platform/Export.h"
#include "platform/mail/CPop.h"
#include "transfer/SessionOwner.h"

#include <QPointer>
#include <QString>

class ProgressWindow;

// The client's POP3 session: a CPop on the module-wide message file store (MailStorage)
// that passes every status report on to its owner (see SessionOwner), advances an attached
// progress window by the bytes received, and keeps the windows alive while it waits.
//
// The bytes received step the window the first time and then at most ten times a second,
// by all that came since its last step (a redraw per message would cost more than the
// message); what is held back steps it when it is detached.
//
// Yield report (40) with a progress window attached: the waiting events are dispatched
// (QCoreApplication::processEvents, which never waits for new ones) and the answer is
// false once the user has cancelled in the progress window, which ends the running
// operation. Without a progress window nothing is dispatched and every report is answered
// true. The flows attach their progress window from the log-on on, so that no phase of
// a session holds the windows still or goes without Cancel.
class ORVEX_EXPORT MyPop : public CPop
{
public:
    // owner: the status owner, dropped when it is no SessionStatusOwner. endpoint: the POP3
    // server (see PopEndpoint).
    MyPop(QObject* owner, const ServerEndpoint& endpoint);
    ~MyPop() override;

    // Attaches the shown progress window, or detaches it with nullptr, which first steps
    // the window detached by the bytes held back. Callers attach it after showing it and
    // detach it before closing it. countBytes false: the window counts
    // something else (headers, messages) and is not stepped by the bytes received.
    void Progress(ProgressWindow* window, bool countBytes = true);
    // The clock the window's steps are paced by; the system's monotonic clock unless set.
    // Tests drive their own.
    void ProgressClock(ProgressPace::Clock clock);
    // The owner kept; null when none was given or it was dropped.
    QObject* StatusOwner() const { return m_owner.object(); }

    // Forwards the report to the owner (its answer is not used), then acts on the
    // received-bytes (41) and yield (40) reports as above; true unless cancelled.
    bool InternetStatus(int code, const QString& information) override;

private:
    void showHeldBytes();

    SessionOwner m_owner;
    QPointer<ProgressWindow> m_progress;
    bool m_countBytes = true;
    ProgressPace::Clock m_clock;
    ProgressPace m_pace;
    quint64 m_heldBytes = 0;
};
