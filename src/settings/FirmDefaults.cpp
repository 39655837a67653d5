/*
 * Builds the firm's default account from the defaults subkey of the settings. For each key that
 * does not exist, a built-in value is used instead. EmailConfig::SetOrvexclientValues fills its
 * fields from the result.
 */
#include "settings/FirmDefaults.h"

#include "platform/runtime/Crypt.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"

namespace {

QString textOr(const RegSetup& reg, const QString& name, const QString& fallback)
{
    return reg.Exists(name) ? reg.QueryString(name) : fallback;
}

} // namespace

FirmDefaults FirmDefaults::load()
{
    const RegSetup reg(SettingKey::DefaultsSubKey);
    FirmDefaults defaults;
    defaults.address = textOr(reg, SettingKey::DefaultAddress, QStringLiteral("mail@orvex.example"));
    defaults.smtpServer = textOr(reg, SettingKey::DefaultSmtpServer, QStringLiteral("smtp.orvex.example"));
    defaults.popServer = textOr(reg, SettingKey::DefaultPopServer, QStringLiteral("pop.orvex.example"));
    defaults.fullName = textOr(reg, SettingKey::DefaultFullName, QStringLiteral("Orvex Client"));
    // A stored password is kept encrypted and is decrypted with PasswordKey through the same Crypt
    // call the dialog uses. Only the built-in value is plain text.
    defaults.password = reg.Exists(SettingKey::DefaultPassword)
                            ? Crypt(reg.QueryString(SettingKey::DefaultPassword), PasswordKey())
                            : QStringLiteral("RiverStoneJam");
    defaults.smtpPort = reg.Exists(SettingKey::DefaultSmtpPort) ? reg.QueryInt(SettingKey::DefaultSmtpPort) : 2525;
    return defaults;
}
