#pragma once

#include "platform/Export.h"

#include <QObject>
#include <QPointer>
#include <QString>

class SessionStatusOwner;

// The status owner of a MyPop or MySmtp session: the window that shows the session's status
// reports. An object serves as owner only when it is a SessionStatusOwner, whose
// SessionStatus the session calls on the GUI thread for every status report (the codes of
// MailStatus, the yield codes 40 and 30 included). Any other object, or none, leaves the
// session without owner. An owner that is destroyed during the session is no longer called.
class ORVEX_EXPORT SessionOwner
{
public:
    explicit SessionOwner(QObject* candidate = nullptr);

    // True when object takes status reports as above.
    static bool TakesStatus(const QObject* object);

    // The owner; null when there is none.
    QObject* object() const { return m_object.data(); }
    // Passes the report to the owner and returns its answer; false without owner.
    bool forward(int code, const QString& information) const;

private:
    QPointer<QObject> m_object;
    SessionStatusOwner* m_owner = nullptr;
};
