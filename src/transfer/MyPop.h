#pragma once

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
// Yield report (40) with a progress window attached: the waiting events are dispatched
// (QCoreApplication::processEvents, which never waits for new ones) and the answer is
// false once the user has cancelled in the progress window, which ends the running
// operation. Without a progress window nothing is dispatched and every report is answered
// true.
class ORVEX_EXPORT MyPop : public CPop
{
public:
    // owner: the status owner, dropped when it has no InternetStatus. endpoint: the POP3
    // server (see PopEndpoint).
    MyPop(QObject* owner, const ServerEndpoint& endpoint);
    ~MyPop() override;

    // Attaches the shown progress window, or detaches it with nullptr. Callers attach it
    // after showing it and detach it before closing it.
    void Progress(ProgressWindow* window);
    // The owner kept; null when none was given or it was dropped.
    QObject* StatusOwner() const { return m_owner.object(); }

    // Forwards the report to the owner (its answer is not used), then acts on the
    // received-bytes (41) and yield (40) reports as above; true unless cancelled.
    bool InternetStatus(int code, const QString& information) override;

private:
    SessionOwner m_owner;
    QPointer<ProgressWindow> m_progress;
};
