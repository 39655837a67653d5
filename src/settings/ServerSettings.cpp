/*
 * Builds the POP3 and SMTP endpoints from the server names in UserInfo and the registry's
 * security, CA file, APOP and protocol log values, reading them anew on each call.
 */
#include "settings/ServerSettings.h"

#include "settings/ProtocolLogSetting.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"

namespace {

QString caFile()
{
    return RegSetup().QueryString(SettingKey::CaFile);
}

} // namespace

TlsMode StoredSecurity(const QString& valueName)
{
    const RegSetup reg;
    if (!reg.Exists(valueName))
        return TlsMode::Auto;
    // Only 0 and 2 have modes of their own: 1, and any other stored number such as 7, means
    // STARTTLS required.
    switch (reg.QueryInt(valueName)) {
    case 0: return TlsMode::None;
    case 2: return TlsMode::Implicit;
    default: return TlsMode::StartTls;
    }
}

ServerEndpoint PopEndpoint()
{
    // Passes 0 for the port where SMTP passes its stored one; the POP server text may carry its
    // own as "host:port".
    ServerEndpoint endpoint = ResolveServer(MailProtocol::Pop3, UserInfo.text(SlotPopServer), 0,
                                            StoredSecurity(SettingKey::PopSecurity), caFile());
    const RegSetup reg;
    // APOP is on only when the value exists and is exactly 1.
    endpoint.apop = reg.Exists(SettingKey::PopApop) && reg.QueryInt(SettingKey::PopApop) == 1;
    endpoint.protocolLog = ProtocolLogFile();
    return endpoint;
}

ServerEndpoint SmtpEndpoint()
{
    ServerEndpoint endpoint =
        ResolveServer(MailProtocol::Smtp, UserInfo.text(SlotSmtpServer), UserInfo.number(SlotSmtpPort),
                      StoredSecurity(SettingKey::SmtpSecurity), caFile());
    endpoint.protocolLog = ProtocolLogFile();
    return endpoint;
}
