#include "settings/UserInfo.h"

#include "platform/runtime/Crypt.h"
#include "platform/runtime/RunTime.h"
#include "settings/RegSetup.h"

bool SetUserInfo()
{
    const RegSetup reg;
    const QString key = PasswordKey();
    const auto isOn = [&reg](const char* name) { return reg.QueryInt(QLatin1String(name)) == 1; };
    const auto text = [&reg](const char* name) { return reg.QueryString(QLatin1String(name)); };

    UserSettings info;
    info.set(SlotEmailAddress, text("Email_Address"));
    info.set(SlotSmtpServer, text("Email_SmtpServer"));
    info.set(SlotPopServer, text("Email_PopServer"));
    info.set(SlotFullName, text("Email_Fullname"));
    info.set(SlotAccount, text("Email_Account"));
    info.set(SlotPassword, Crypt(text("Email_Password"), key));
    info.set(SlotDirectory, text("Email_Directory"));
    info.set(SlotInspectHeaders, isOn("Email_InspectPopHeaders"));
    info.set(SlotDeleteDownloads, isOn("Email_DeleteDownloads"));
    info.set(SlotCheckDelay, reg.QueryInt(QStringLiteral("Email_CheckDelay")));
    info.set(SlotSmtpAuth, isOn("Email_SmtpAuthentication"));
    info.set(SlotSmtpUserName, text("Email_SmtpUserName"));
    info.set(SlotSmtpPassword, Crypt(text("Email_SmtpPassword"), key));
    info.set(SlotStartupInbox, isOn("Email_StartupInbox"));
    info.set(SlotSmtpPort, reg.QueryInt(QStringLiteral("SmtpPort")));
    UserInfo = info;
    return true;
}

QString FullDate(const QDate& date)
{
    return DToC(date).left(2) + QLatin1Char(' ') + CMonth(date) + QLatin1Char(' ') + DToS(date).left(4);
}
