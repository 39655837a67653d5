/*
 * Edits one server's OAuth settings and runs the browser sign-in from them. The constructor loads
 * the stored settings and shows whether a refresh token is stored. PBSignIn builds an OAuthSignIn
 * from the typed values and points m_running at it while its nested event loop runs. It then
 * passes the grant to OAuthAccess::Accept, so tokens are kept even if the dialog is then
 * cancelled. PBOK checks and saves the typed settings. enableFields and reject read m_running to
 * lock the form and to turn Cancel into cancelling the sign-in.
 */
#include "settings/OAuthDialog.h"

#include "ui_OAuthDialog.h"

#include "platform/gui/Prompter.h"
#include "settings/OAuthAccess.h"
#include "settings/OAuthSignIn.h"
#include "settings/OAuthTokenStore.h"

namespace {

// Method index of the OAuth choice; any other index means password.
constexpr int kOAuthIndex = 1;

} // namespace

OAuthDialog::OAuthDialog(MailServerRole role, QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::OAuthDialog>())
    , m_role(role)
{
    m_ui->setupUi(this);
    setWindowTitle(role == MailServerRole::Pop ? QStringLiteral("Sign-in: Incoming Mail Server (POP3)")
                                               : QStringLiteral("Sign-in: Outgoing Mail Server (SMTP)"));
    m_ui->KeyringNote->setWordWrap(true);
    const OAuthSettings settings = OAuthSettings::Load(role);
    m_ui->Method->setCurrentIndex(settings.enabled ? kOAuthIndex : 0);
    m_ui->Issuer->setText(settings.issuer);
    m_ui->AuthorizationUrl->setText(settings.authorizationUrl);
    m_ui->TokenUrl->setText(settings.tokenUrl);
    m_ui->ClientId->setText(settings.clientId);
    m_ui->ClientSecret->setText(settings.clientSecret);
    m_ui->Scope->setText(settings.scope);
    // The state reflects only whether a refresh token is stored, not whether the provider would
    // still accept it.
    showState(!OAuthTokenStore(role).refreshToken().isEmpty());
    enableFields();
    connect(m_ui->Method, &QComboBox::currentIndexChanged, this, [this] { enableFields(); });
    connect(m_ui->PBSignIn, &QPushButton::clicked, this, &OAuthDialog::PBSignIn);
    connect(m_ui->PBOK, &QPushButton::clicked, this, &OAuthDialog::PBOK);
    connect(m_ui->PBCancel, &QPushButton::clicked, this, &OAuthDialog::reject);
}

OAuthDialog::~OAuthDialog() = default;

QString OAuthDialog::signInState() const
{
    return m_ui->SignInState->text();
}

OAuthSettings OAuthDialog::typed() const
{
    OAuthSettings settings;
    settings.enabled = m_ui->Method->currentIndex() == kOAuthIndex;
    settings.issuer = m_ui->Issuer->text().trimmed();
    settings.authorizationUrl = m_ui->AuthorizationUrl->text().trimmed();
    settings.tokenUrl = m_ui->TokenUrl->text().trimmed();
    settings.clientId = m_ui->ClientId->text().trimmed();
    // Unlike the other fields the secret is not trimmed, so any blanks around it are kept.
    settings.clientSecret = m_ui->ClientSecret->text();
    settings.scope = m_ui->Scope->text().trimmed();
    return settings;
}

void OAuthDialog::showState(bool signedIn)
{
    m_ui->SignInState->setText(signedIn ? QStringLiteral("Signed in.") : QStringLiteral("Not signed in."));
    m_ui->KeyringNote->setText(
        OAuthTokenStore::KeyringMissing()
            ? QStringLiteral("No keyring of the desktop answers: the sign-in is kept in the settings, enciphered as "
                             "the passwords are.")
            : QString());
}

void OAuthDialog::enableFields()
{
    const bool oauth = m_ui->Method->currentIndex() == kOAuthIndex;
    // While a sign-in runs, every OAuth field, Sign in, Method and OK are disabled, so the values
    // under the running sign-in cannot change and OK cannot close the dialog. Cancel stays active
    // to end the wait.
    for (QWidget* field : {static_cast<QWidget*>(m_ui->Issuer), static_cast<QWidget*>(m_ui->AuthorizationUrl),
                           static_cast<QWidget*>(m_ui->TokenUrl), static_cast<QWidget*>(m_ui->ClientId),
                           static_cast<QWidget*>(m_ui->ClientSecret), static_cast<QWidget*>(m_ui->Scope),
                           static_cast<QWidget*>(m_ui->PBSignIn)})
        field->setEnabled(oauth && !m_running);
    m_ui->Method->setEnabled(!m_running);
    m_ui->PBOK->setEnabled(!m_running);
}

// The sign-in runs with the values typed; its tokens are kept at once, the values on OK.
void OAuthDialog::PBSignIn()
{
    OAuthSignIn signIn(typed());
    // m_running points at this stack object; it is reset to null right after run returns, before
    // signIn is destroyed.
    m_running = &signIn;
    enableFields();
    m_ui->SignInState->setText(QStringLiteral("Waiting for the browser…"));
    OAuthGrant grant;
    // run spins a nested event loop, so Cancel clicks reach reject while this call has not yet
    // returned.
    const bool signedIn = signIn.run(&grant);
    m_running = nullptr;
    enableFields();
    // A failed Accept still leaves the access token held in memory, while the state shown says not
    // signed in.
    if (signedIn && !OAuthAccess::Accept(m_role, grant)) {
        showState(false);
        Prompter::instance().errorBox(
            this, QStringLiteral("Sign-in"),
            QStringLiteral("The sign-in could not be stored in the keyring or the settings."));
        return;
    }
    // After a failed sign-in, an earlier stored refresh token still counts. For example, a
    // cancelled second sign-in keeps "Signed in.".
    showState(signedIn || !OAuthTokenStore(m_role).refreshToken().isEmpty());
    if (!signedIn)
        Prompter::instance().errorBox(this, QStringLiteral("Sign-in"), signIn.cause());
}

void OAuthDialog::PBOK()
{
    const OAuthSettings settings = typed();
    // With Password chosen, the other fields are saved unchecked, so a half-filled OAuth form can
    // be kept.
    if (settings.enabled && !settings.problem().isEmpty()) {
        Prompter::instance().errorBox(this, QStringLiteral("Sign-in"), settings.problem());
        return;
    }
    if (!settings.save(m_role)) {
        Prompter::instance().errorBox(this, QStringLiteral("Sign-in"),
                                      QStringLiteral("The settings could not be stored."));
        return;
    }
    accept();
}

void OAuthDialog::reject()
{
    // Escape and closing the window also come here, so the dialog cannot close while a sign-in
    // still waits.
    if (m_running)
        m_running->cancel();
    else
        QDialog::reject();
}
