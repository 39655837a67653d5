/*
 * Keeps the candidate only when it is a SessionStatusOwner, and guards it with a QPointer so that
 * reports stop reaching an owner destroyed during the session.
 */
#include "transfer/SessionOwner.h"

#include "transfer/SessionStatusOwner.h"

SessionOwner::SessionOwner(QObject* candidate)
    : m_object(TakesStatus(candidate) ? candidate : nullptr)
    , m_owner(dynamic_cast<SessionStatusOwner*>(m_object.data()))
{
}

bool SessionOwner::TakesStatus(const QObject* object)
{
    return dynamic_cast<const SessionStatusOwner*>(object) != nullptr;
}

bool SessionOwner::forward(int code, const QString& information) const
{
    // m_object turns null when the owner is destroyed, so the raw m_owner is not called after
    // that.
    return m_object && m_owner->SessionStatus(MailStatusReport::Of(code, information));
}
