#pragma once

#include "platform/Export.h"
#include "settings/OAuthAccess.h"
#include "settings/OAuthSettings.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QUrl>

// The sign-in at the provider: the authorization-code flow with PKCE (RFC 7636, S256)
// through the user's browser (opened through the Prompter), with the redirect to a listener
// on 127.0.0.1 at a port chosen at random (RFC 8252). The client never sees the user's
// password. A redirect whose state is not the one sent is refused; the listener is closed
// when the sign-in ends, however it ends.
class ORVEX_EXPORT OAuthSignIn : public QObject
{
    Q_OBJECT

public:
    explicit OAuthSignIn(const OAuthSettings& settings, QObject* parent = nullptr);
    ~OAuthSignIn() override;

    // Runs the sign-in to its end with the event loop running; false on failure, on Cancel
    // or when the browser did not come back within five minutes (see cause).
    [[nodiscard]] bool run(OAuthGrant* grant);
    // Ends a running sign-in (false, cause "The sign-in was cancelled.").
    void cancel();
    // Why the sign-in failed, one line for the user; empty after success.
    QString cause() const { return m_cause; }
    // The loopback address the redirect goes to while run waits; empty otherwise.
    QUrl redirectUrl() const { return m_redirect; }

private:
    void finish(const QString& cause);

    OAuthSettings m_settings;
    QString m_cause;
    QUrl m_redirect;
    QEventLoop* m_loop = nullptr;
    bool m_done = false;
    bool m_running = false;
};
