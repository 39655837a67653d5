#pragma once

// The log-on with an OAuth 2.0 access token that libcurl runs for POP3 and SMTP: SASL
// OAUTHBEARER (RFC 7628) when the server offers it, else XOAUTH2; never a password
// mechanism (internal to this folder).

#include <curl/curl.h>

#include <QString>
#include <QStringList>

// Sets up easy, opened with the account as its user and no password, to log on with token.
void UseBearerLogOn(CURL* easy, const QString& token);

// The mechanism libcurl takes from the SASL mechanisms the server offered: "SASL
// OAUTHBEARER", "SASL XOAUTH2", or empty when it offers neither.
QString BearerMechanism(const QStringList& offered);
