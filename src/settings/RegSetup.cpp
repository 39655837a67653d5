/*
 * Wraps the run-time registry functions for one subkey, so callers name only the value; it also
 * gives the password key, with a built-in fallback.
 */
#include "settings/RegSetup.h"

#include "platform/runtime/Registry.h"
#include "settings/SettingKeys.h"

const QString RegSetup::DefaultSubKey = QStringLiteral("EMail Sample");

RegSetup::RegSetup(const QString& subKey)
    : m_subKey(subKey.isEmpty() ? DefaultSubKey : subKey)
{
}

QString RegSetup::QueryString(const QString& valueName) const
{
    return QueryRTRegString(m_subKey, valueName);
}

quint32 RegSetup::QueryInt(const QString& valueName) const
{
    return QueryRTRegInt(m_subKey, valueName);
}

QVariant RegSetup::QueryValue(const QString& valueName) const
{
    const quint32 number = QueryInt(valueName);
    // A number of 0 counts as no number, so a value stored as the integer 0 comes back from its
    // string reading instead.
    return number != 0 ? QVariant(number) : QVariant(QueryString(valueName));
}

bool RegSetup::SetInt(const QString& valueName, quint32 value) const
{
    return SetRTRegInt(m_subKey, valueName, value);
}

bool RegSetup::SetString(const QString& valueName, const QString& value) const
{
    return SetRTRegString(m_subKey, valueName, value);
}

bool RegSetup::Remove(const QString& valueName) const
{
    return RemoveRTRegValue(m_subKey, valueName);
}

bool RegSetup::Exists(const QString& valueName) const
{
    return RTRegValueExists(m_subKey, valueName);
}

QString PasswordKey()
{
    const QString stored = RegSetup().QueryString(SettingKey::PasswordKey);
    // Read on every call, so a key stored later takes effect at once; an empty stored value means
    // the fixed default.
    return stored.isEmpty() ? QStringLiteral("LAMP IS UP") : stored;
}
