#include "transfer/SessionOwner.h"

#include <QMetaMethod>
#include <QMetaObject>

namespace {

constexpr const char* kSignature = "InternetStatus(int,QString)";

} // namespace

SessionOwner::SessionOwner(QObject* candidate)
    : m_owner(HasInternetStatus(candidate) ? candidate : nullptr)
{
}

bool SessionOwner::HasInternetStatus(const QObject* object)
{
    if (!object)
        return false;
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfMethod(kSignature);
    return index >= 0 && meta->method(index).returnMetaType() == QMetaType::fromType<bool>();
}

bool SessionOwner::forward(int code, const QString& information) const
{
    bool answer = false;
    if (m_owner)
        QMetaObject::invokeMethod(m_owner.data(), "InternetStatus", Qt::DirectConnection, Q_RETURN_ARG(bool, answer),
                                  Q_ARG(int, code), Q_ARG(QString, information));
    return answer;
}
