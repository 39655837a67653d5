#include "settings/FirmDefaults.h"

#include "platform/runtime/Crypt.h"
#include "settings/RegSetup.h"

namespace {

const QString kSubKey = QStringLiteral("Orvex Defaults");

QString textOr(const RegSetup& reg, const QString& name, const QString& fallback)
{
    return reg.Exists(name) ? reg.QueryString(name) : fallback;
}

} // namespace

FirmDefaults FirmDefaults::load()
{
    const RegSetup reg(kSubKey);
    FirmDefaults defaults;
    defaults.address = textOr(reg, QStringLiteral("Default_Address"), QStringLiteral("mail@orvex.example"));
    defaults.smtpServer = textOr(reg, QStringLiteral("Default_SmtpServer"), QStringLiteral("smtp.orvex.example"));
    defaults.popServer = textOr(reg, QStringLiteral("Default_PopServer"), QStringLiteral("pop.orvex.example"));
    defaults.fullName = textOr(reg, QStringLiteral("Default_FullName"), QStringLiteral("Orvex Client"));
    defaults.password = reg.Exists(QStringLiteral("Default_Password"))
                            ? Crypt(reg.QueryString(QStringLiteral("Default_Password")), PasswordKey())
                            : QStringLiteral("RiverStoneJam");
    defaults.smtpPort = reg.Exists(QStringLiteral("Default_SmtpPort")) ? reg.QueryInt(QStringLiteral("Default_SmtpPort")) : 2525;
    return defaults;
}
