#pragma once

#include "platform/Export.h"

#include <QString>
#include <QVariant>

// Reads and writes the typed values under one subkey of the per-user registry.
class ORVEX_EXPORT RegSetup
{
public:
    static const QString DefaultSubKey; // "EMail Sample"

    // An empty subkey name means the default one.
    explicit RegSetup(const QString& subKey = QString());

    QString subKey() const { return m_subKey; }

    QString QueryString(const QString& valueName = QString()) const;
    quint32 QueryInt(const QString& valueName = QString()) const;
    // QueryInt when it is not 0, otherwise QueryString.
    QVariant QueryValue(const QString& valueName) const;
    [[nodiscard]] bool SetInt(const QString& valueName = QString(), quint32 value = 0) const;
    [[nodiscard]] bool SetString(const QString& valueName = QString(), const QString& value = QString()) const;
    [[nodiscard]] bool Remove(const QString& valueName) const;
    bool Exists(const QString& valueName) const;

private:
    QString m_subKey;
};

// The key that enciphers both stored passwords. It is a setting (value
// "Email_PasswordKey"); its default is the key that every stored password so far
// was enciphered with.
ORVEX_EXPORT QString PasswordKey();
