#pragma once

#include "platform/Export.h"
#include "settings/OAuthSettings.h"

#include <QString>

// Where a server's refresh token is kept: in the desktop's keyring (Secret Service, through
// QtKeychain) under the client's name and the server's role; when no keyring answers, in
// the server's setting enciphered with the password key, as the passwords are. Writing to
// the keyring removes the setting's copy. The access tokens are never stored.
//
// The keyring is asked with the event loop running, so windows stay alive while it takes
// its time.
class ORVEX_EXPORT OAuthTokenStore
{
public:
    explicit OAuthTokenStore(MailServerRole role);

    // The stored refresh token; empty when there is none.
    QString refreshToken() const;
    // Keeps token (replacing the one before); false when it could be kept nowhere.
    [[nodiscard]] bool keep(const QString& token) const;
    // Removes the token from the keyring and from the settings.
    void forget() const;

    // True when the keyring did not answer at the last use, so that the enciphered setting
    // holds the token (the configuration dialog says so).
    static bool KeyringMissing();

private:
    QString keyName() const;

    MailServerRole m_role;
};
