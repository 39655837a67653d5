/*
 * Loads the registry's user settings into the global UserInfo and formats dates for display.
 */
#include "settings/UserInfo.h"

#include "platform/runtime/Crypt.h"
#include "platform/runtime/RunTime.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"

bool SetUserInfo()
{
    const RegSetup reg;
    // Read once, the key deciphers both the POP and the SMTP password.
    const QString key = PasswordKey();
    // Only a stored 1 turns a flag on; 0 or any other number leaves it off.
    const auto isOn = [&reg](const QString& name) { return reg.QueryInt(name) == 1; };
    const auto text = [&reg](const QString& name) { return reg.QueryString(name); };

    UserSettings info;
    info.set(SlotEmailAddress, text(SettingKey::Address));
    info.set(SlotSmtpServer, text(SettingKey::SmtpServer));
    info.set(SlotPopServer, text(SettingKey::PopServer));
    info.set(SlotFullName, text(SettingKey::FullName));
    info.set(SlotAccount, text(SettingKey::Account));
    info.set(SlotPassword, Crypt(text(SettingKey::Password), key));
    info.set(SlotDirectory, text(SettingKey::Directory));
    info.set(SlotInspectHeaders, isOn(SettingKey::InspectHeaders));
    info.set(SlotDeleteDownloads, isOn(SettingKey::DeleteDownloads));
    info.set(SlotCheckDelay, reg.QueryInt(SettingKey::CheckDelay));
    info.set(SlotSmtpAuth, isOn(SettingKey::SmtpAuthentication));
    info.set(SlotSmtpUserName, text(SettingKey::SmtpUserName));
    info.set(SlotSmtpPassword, Crypt(text(SettingKey::SmtpPassword), key));
    info.set(SlotStartupInbox, isOn(SettingKey::StartupInbox));
    info.set(SlotSmtpPort, reg.QueryInt(SettingKey::SmtpPort));
    // The settings are gathered in a local object and assigned at once, so UserInfo never holds
    // half of them; the function always returns true.
    UserInfo = info;
    return true;
}

QString FullDate(const QDate& date)
{
    return DToC(date).left(2) + QLatin1Char(' ') + CMonth(date) + QLatin1Char(' ') + DToS(date).left(4);
}
