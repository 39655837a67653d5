#include "settings/OAuthTokenStore.h"

#include "platform/runtime/Crypt.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#include <atomic>

namespace {

const QString kService = QStringLiteral("Orvex Mail");

std::atomic_bool s_keyringMissing = false;

// Runs job to its end with the event loop running; true when the keyring did it.
bool finished(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

// The errors that mean there is no keyring to ask, as opposed to no entry in it.
bool noKeyring(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser || error == QKeychain::OtherError;
}

} // namespace

OAuthTokenStore::OAuthTokenStore(MailServerRole role)
    : m_role(role)
{
}

QString OAuthTokenStore::keyName() const
{
    return OAuthValueName(m_role, SettingKey::OAuthRefreshToken);
}

bool OAuthTokenStore::KeyringMissing()
{
    return s_keyringMissing;
}

QString OAuthTokenStore::refreshToken() const
{
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(keyName());
    if (finished(job)) {
        s_keyringMissing = false;
        return job.textData();
    }
    s_keyringMissing = noKeyring(job.error());
    return Crypt(RegSetup().QueryString(keyName()), PasswordKey());
}

bool OAuthTokenStore::keep(const QString& token) const
{
    QKeychain::WritePasswordJob job(kService);
    job.setKey(keyName());
    job.setTextData(token);
    const RegSetup reg;
    if (finished(job)) {
        s_keyringMissing = false;
        return !reg.Exists(keyName()) || reg.Remove(keyName());
    }
    s_keyringMissing = true;
    return reg.SetString(keyName(), Crypt(token, PasswordKey()));
}

void OAuthTokenStore::forget() const
{
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(keyName());
    // No entry in the keyring, or no keyring at all: nothing is left there either way.
    static_cast<void>(finished(job));
    const RegSetup reg;
    if (reg.Exists(keyName()))
        static_cast<void>(reg.Remove(keyName()));
}
