#pragma once

#include "platform/Export.h"
#include "settings/OAuthSettings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class OAuthDialog;
}
class OAuthSignIn;

// How the client logs on to one of the account's servers: "Password" (the account's
// password, the default) or "OAuth 2.0" with the provider's endpoints (or its issuer URL)
// and the user's own client ID. "Sign in…" runs the sign-in in the browser with the values
// typed and keeps the tokens it gives; Cancel ends a sign-in that waits for the browser,
// else closes the dialog without storing. A line says when no keyring of the desktop
// answers and the sign-in is kept in the enciphered setting instead. OK stores the values.
// No token is ever shown.
class ORVEX_EXPORT OAuthDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OAuthDialog(MailServerRole role, QWidget* owner = nullptr);
    ~OAuthDialog() override;

    // The sign-in state as shown: "Signed in." or "Not signed in.".
    QString signInState() const;

    // Ends a sign-in that waits for the browser; else closes without storing.
    void reject() override;

public Q_SLOTS:
    void PBSignIn();
    void PBOK();

private:
    OAuthSettings typed() const;
    void showState(bool signedIn);
    void enableFields();

    std::unique_ptr<Ui::OAuthDialog> m_ui;
    MailServerRole m_role;
    OAuthSignIn* m_running = nullptr;
};
