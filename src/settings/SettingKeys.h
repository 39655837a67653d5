#pragma once

#include <QString>

// The names of the values under the client's settings key, each written here once.
namespace SettingKey {
inline const QString Address = QStringLiteral("Email_Address");
inline const QString SmtpServer = QStringLiteral("Email_SmtpServer");
inline const QString PopServer = QStringLiteral("Email_PopServer"); // "host" or "host:port"
inline const QString FullName = QStringLiteral("Email_Fullname");
inline const QString Account = QStringLiteral("Email_Account");
inline const QString Password = QStringLiteral("Email_Password");   // enciphered
inline const QString Directory = QStringLiteral("Email_Directory"); // ends in the separator
inline const QString InspectHeaders = QStringLiteral("Email_InspectPopHeaders");
inline const QString DeleteDownloads = QStringLiteral("Email_DeleteDownloads");
inline const QString CheckDelay = QStringLiteral("Email_CheckDelay"); // minutes
inline const QString SmtpAuthentication = QStringLiteral("Email_SmtpAuthentication");
inline const QString SmtpUserName = QStringLiteral("Email_SmtpUserName");
inline const QString SmtpPassword = QStringLiteral("Email_SmtpPassword"); // enciphered
inline const QString StartupInbox = QStringLiteral("Email_StartupInbox");
inline const QString SmtpPort = QStringLiteral("SmtpPort");
// 0 none, 1 STARTTLS, 2 TLS from the start; missing means automatic.
inline const QString PopSecurity = QStringLiteral("Email_PopSecurity");
inline const QString SmtpSecurity = QStringLiteral("Email_SmtpSecurity");
inline const QString PopApop = QStringLiteral("Email_PopApop");         // 1: log on to POP3 with APOP first
inline const QString CaFile = QStringLiteral("Email_CaFile");           // extra trusted certificates (PEM)
inline const QString PasswordKey = QStringLiteral("Email_PasswordKey"); // the key of both passwords
inline const QString ProtocolLog = QStringLiteral("Email_ProtocolLog"); // 1: the sessions keep a protocol log
// How each server is logged on to: 0 (or none stored) the password, 1 OAuth 2.0. The OAuth
// values of a server are its key prefix ("Email_PopOAuth", "Email_SmtpOAuth") followed by one of
// the OAuth suffixes; the client secret and the refresh token kept outside the keyring are
// enciphered with the password key.
inline const QString PopAuthMethod = QStringLiteral("Email_PopAuthMethod");
inline const QString SmtpAuthMethod = QStringLiteral("Email_SmtpAuthMethod");
inline const QString PopOAuth = QStringLiteral("Email_PopOAuth");
inline const QString SmtpOAuth = QStringLiteral("Email_SmtpOAuth");
inline const QString OAuthIssuer = QStringLiteral("Issuer");
inline const QString OAuthAuthorizationUrl = QStringLiteral("AuthorizationUrl");
inline const QString OAuthTokenUrl = QStringLiteral("TokenUrl");
inline const QString OAuthClientId = QStringLiteral("ClientId");
inline const QString OAuthClientSecret = QStringLiteral("ClientSecret"); // enciphered
inline const QString OAuthScope = QStringLiteral("Scope");
inline const QString OAuthRefreshToken = QStringLiteral("RefreshToken"); // enciphered, without a keyring
// Window sizes the user left, "width,height" in pixels.
inline const QString MainWindowSize = QStringLiteral("Window_MainSize");
inline const QString HeaderInspectionSize = QStringLiteral("Window_HeaderInspectionSize");
// The column a mailbox's list is sorted by, "column,ascending" or "column,descending"; the
// name is followed by the mailbox code ("List_Sort_BOX01").
inline const QString ListSortOf = QStringLiteral("List_Sort_");

// The firm's defaults for a first start, under their own key.
inline const QString DefaultsSubKey = QStringLiteral("Orvex Defaults");
inline const QString DefaultAddress = QStringLiteral("Default_Address");
inline const QString DefaultSmtpServer = QStringLiteral("Default_SmtpServer");
inline const QString DefaultPopServer = QStringLiteral("Default_PopServer");
inline const QString DefaultFullName = QStringLiteral("Default_FullName");
inline const QString DefaultPassword = QStringLiteral("Default_Password"); // enciphered
inline const QString DefaultSmtpPort = QStringLiteral("Default_SmtpPort");
} // namespace SettingKey
