#pragma once

#include "platform/Export.h"

#include <QObject>
#include <QPointer>
#include <QString>

// The status owner of a MyPop or MySmtp session: the window that shows the session's status
// reports. An object serves as owner only when it declares, as Q_INVOKABLE or as a slot,
//
//     bool InternetStatus(int code, const QString& information);
//
// which the session calls on the GUI thread for every status report (the codes of
// MailStatus, the yield codes 40 and 30 included). Any other object, or none, leaves the
// session without owner. An owner that is destroyed during the session is no longer called.
class ORVEX_EXPORT SessionOwner
{
public:
    explicit SessionOwner(QObject* candidate = nullptr);

    // True when object declares InternetStatus as above.
    static bool HasInternetStatus(const QObject* object);

    // The owner; null when there is none.
    QObject* object() const { return m_owner.data(); }
    // Calls the owner's InternetStatus and returns its answer; false without owner.
    bool forward(int code, const QString& information) const;

private:
    QPointer<QObject> m_owner;
};
