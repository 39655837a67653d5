/*
 * Implements the account dialog: PostInit loads the stored settings into the widgets, and PBOK
 * validates them and writes them all back. The POP3 server is stored as one "host:port" text but
 * edited as two fields, which ShowPopServer and PopServerText split and join. PBTest runs
 * TestServer for POP3 and then SMTP under one progress window. A certificate refusal may be
 * trusted through CertificateQuestion and tested once more, and the trusted list is refilled
 * afterwards. Passwords are stored through Crypt with PasswordKey and shown decrypted.
 */
#include "settings/EmailConfig.h"

#include "ui_EmailConfig.h"

#include "common/MainWindowCommands.h"
#include "common/ProgressWindow.h"
#include "platform/gui/Prompter.h"
#include "platform/mail/MailError.h"
#include "platform/mail/ServerProbe.h"
#include "platform/mail/TrustedCertificates.h"
#include "platform/runtime/Crypt.h"
#include "platform/runtime/RunTime.h"
#include "settings/CertificateQuestion.h"
#include "settings/FirmDefaults.h"
#include "settings/OAuthAccess.h"
#include "settings/OAuthDialog.h"
#include "settings/ProtocolLogSetting.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpressionValidator>

namespace {

// The timer period in milliseconds must fit in 32 bits.
constexpr quint32 kIntervalLimit = 71583;

// The leading digits of a text as a number; 0 when it does not start with one.
quint32 leadingNumber(const QString& text)
{
    // The digits of the trimmed text are read until the first non-digit, and the value is capped
    // at 0xFFFFFFFF. " 42min" gives 42, "x5" gives 0, and a 20-digit text gives 0xFFFFFFFF.
    quint64 value = 0;
    for (QChar c : text.trimmed()) {
        if (!c.isDigit())
            break;
        value = std::min<quint64>(value * 10 + static_cast<quint64>(c.digitValue()), 0xFFFFFFFFull);
    }
    return static_cast<quint32>(value);
}

// Security modes as stored; "Automatic" (combo index 0) is the missing value.
int securityIndex(const RegSetup& reg, const QString& name)
{
    if (!reg.Exists(name))
        return 0;
    const quint32 mode = reg.QueryInt(name);
    // Stored modes 0-2 become combo indexes 1-3. A value above 2 shows as Auto, just like a
    // missing one.
    return mode <= 2 ? static_cast<int>(mode) + 1 : 0;
}

// The security of a security combo's index: Auto, None, STARTTLS, SSL/TLS.
TlsMode securityMode(int index)
{
    switch (index) {
    case 1: return TlsMode::None;
    case 2: return TlsMode::StartTls;
    case 3: return TlsMode::Implicit;
    default: return TlsMode::Auto;
    }
}

bool storeSecurity(const RegSetup& reg, const QString& name, int index)
{
    // Auto is stored by removing the value, so securityIndex reads it back as index 0.
    if (index <= 0)
        return reg.Remove(name);
    return reg.SetInt(name, static_cast<quint32>(index - 1));
}

// The probe of "Test settings": while it waits for a server the waiting events run, so that
// the windows keep painting, and the Cancel of the progress window ends it.
class CancellableProbe : public ServerProbe
{
public:
    CancellableProbe(MailProtocol protocol, const ProgressWindow& progress)
        : ServerProbe(protocol)
        , m_progress(progress)
    {
    }

    bool InternetStatus(int code, const QString&) override
    {
        // Other status codes leave the probe running. On each yield, pending events are processed
        // and the probe continues unless Cancel was pressed.
        if (code != MailStatus::PopYield && code != MailStatus::SmtpYield)
            return true;
        QCoreApplication::processEvents();
        return !m_progress.Cancel();
    }

private:
    const ProgressWindow& m_progress;
};

} // namespace

EmailConfig::EmailConfig(QWidget* owner, CheckTimerControl* checkTimer)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::EmailConfig>())
    , m_checkTimer(checkTimer)
{
    m_ui->setupUi(this);
    // The window keeps the size of its designed layout.
    setFixedSize(size());
    for (QComboBox* combo : {m_ui->PopSecurity, m_ui->SmtpSecurity}) {
        // Auto is inserted at index 0 so that combo indexes match securityIndex and securityMode.
        // This must happen before PostInit sets the current index.
        combo->insertItem(0, QStringLiteral("Auto"));
        combo->setToolTip(QStringLiteral("Auto: SSL/TLS on ports 995 and 465, STARTTLS required on every other port; "
                                         "choose None to send the password unencrypted"));
    }
    // One validator, owned by the dialog, serves all three number fields. It admits only digits,
    // including the empty text.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_ui->Period->setValidator(digits);
    m_ui->SmtpPort->setValidator(digits);
    m_ui->PopPort->setValidator(digits);
    connect(m_ui->PBOK, &QPushButton::clicked, this, &EmailConfig::PBOK);
    connect(m_ui->PBCancel, &QPushButton::clicked, this, &EmailConfig::PBCancel);
    connect(m_ui->PBCaFile, &QPushButton::clicked, this, &EmailConfig::PBCaFile);
    connect(m_ui->PBRemoveCertificate, &QPushButton::clicked, this, &EmailConfig::PBRemoveCertificate);
    connect(m_ui->PBTest, &QPushButton::clicked, this, &EmailConfig::PBTest);
    // Each sign-in dialog is modal and stores its own choice, independently of OK.
    connect(m_ui->PBPopSignIn, &QPushButton::clicked, this, [this] { OAuthDialog(MailServerRole::Pop, this).exec(); });
    connect(m_ui->PBSmtpSignIn, &QPushButton::clicked, this,
            [this] { OAuthDialog(MailServerRole::Smtp, this).exec(); });
    connect(m_ui->Authentication, &QCheckBox::clicked, this, [this] { ButtonClick(m_ui->Authentication); });
    // Runs after the combos have their Auto entry and the signals are connected.
    PostInit();
}

EmailConfig::~EmailConfig() = default;

void EmailConfig::PostInit()
{
    const RegSetup reg;
    const QString key = PasswordKey();
    QString folder = reg.QueryString(SettingKey::Directory);
    // Stored folders end in a separator (PBOK adds one), and it is hidden in the field.
    if (folder.endsWith(QDir::separator()))
        folder.chop(1);

    m_ui->SLEEmail->setText(reg.QueryString(SettingKey::Address));
    m_ui->SLESmtpServer->setText(reg.QueryString(SettingKey::SmtpServer));
    ShowPopServer(reg.QueryString(SettingKey::PopServer));
    m_ui->SLECaFile->setText(reg.QueryString(SettingKey::CaFile));
    m_ui->SLEFullName->setText(reg.QueryString(SettingKey::FullName));
    m_ui->SLEAccount->setText(reg.QueryString(SettingKey::Account));
    // The same Crypt call and key are used when storing, so the field shows the readable password.
    m_ui->SLEPassword->setText(Crypt(reg.QueryString(SettingKey::Password), key));
    m_ui->SLEDirectory->setText(folder);
    m_ui->SLESmtpPassword->setText(Crypt(reg.QueryString(SettingKey::SmtpPassword), key));
    m_ui->SLESmtpUserName->setText(reg.QueryString(SettingKey::SmtpUserName));

    m_ui->Authentication->setChecked(reg.QueryInt(SettingKey::SmtpAuthentication) == 1);
    m_ui->InspectHeaders->setChecked(reg.QueryInt(SettingKey::InspectHeaders) == 1);
    m_ui->DeleteDownloads->setChecked(reg.QueryInt(SettingKey::DeleteDownloads) == 1);
    m_ui->InboxStartup->setChecked(reg.QueryInt(SettingKey::StartupInbox) == 1);
    m_ui->ProtocolLog->setChecked(reg.QueryInt(SettingKey::ProtocolLog) == 1);

    m_ui->Period->setText(QString::number(reg.QueryInt(SettingKey::CheckDelay)));
    m_ui->SmtpPort->setText(QString::number(reg.QueryInt(SettingKey::SmtpPort)));
    // The POP3 port is not set here: ShowPopServer fills it from the stored server text.
    m_ui->PopSecurity->setCurrentIndex(securityIndex(reg, SettingKey::PopSecurity));
    m_ui->SmtpSecurity->setCurrentIndex(securityIndex(reg, SettingKey::SmtpSecurity));

    // Greys the SMTP credentials when authentication is off, matching the check box just loaded.
    SetSmtpAuthentication(m_ui->Authentication->isChecked());
    FillTrustedCertificates();
}

// A stored "host:port" is shown split into the server name and the Port field.
void EmailConfig::ShowPopServer(const QString& server)
{
    QString host;
    quint32 port = 0;
    // A text that SplitServer rejects is shown whole, with the Port field left empty.
    if (!SplitServer(server, &host, &port))
        host = server;
    m_ui->SLEPopServer->setText(host);
    // Port 0 means the server text named no port, so the field stays empty.
    m_ui->PopPort->setText(port == 0 ? QString() : QString::number(port));
}

// The POP3 server and its Port field as one text: "host", or "host:port" when a port is
// given there or in the server name; a text that is no server name stays as typed.
QString EmailConfig::PopServerText() const
{
    const QString typed = RTrim(m_ui->SLEPopServer->text());
    QString host;
    quint32 port = 0;
    // An IPv6 address is shown without its brackets.
    if (!SplitServer(typed, &host, &port) && !SplitServer(QLatin1Char('[') + typed + QLatin1Char(']'), &host, &port))
        return typed;
    const quint32 field = leadingNumber(m_ui->PopPort->text());
    // A port in the Port field overrides one in the server name. "pop.x:110" with field "995"
    // gives "pop.x:995", and with an empty field "pop.x:110".
    if (field != 0)
        port = field;
    if (port == 0)
        return host;
    // A host that contains ':' is bracketed again so that its last colon is not mistaken for the
    // port separator.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

void EmailConfig::FillTrustedCertificates()
{
    m_ui->TrustedCertificates->clear();
    for (const TrustedCertificates::Entry& entry : TrustedCertificates().List()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1:%2  %3").arg(entry.host).arg(entry.port).arg(entry.certificate.Subject()),
            m_ui->TrustedCertificates);
        item->setToolTip(entry.certificate.Details());
        // Host and port are kept in item roles so that removal does not have to parse the shown
        // text.
        item->setData(Qt::UserRole, entry.host);
        item->setData(Qt::UserRole + 1, entry.port);
    }
    // Remove is enabled only when there is something to remove.
    m_ui->PBRemoveCertificate->setEnabled(m_ui->TrustedCertificates->count() > 0);
}

void EmailConfig::PBCaFile()
{
    const QString current = RTrim(m_ui->SLECaFile->text());
    // The chooser starts in the folder of the current file, or in WorkDir when the field is empty.
    const QString folder = current.isEmpty() ? WorkDir() : QFileInfo(current).absolutePath();
    const QString chosen = Prompter::instance().openFileName(
        this, QStringLiteral("Select CA File"), folder,
        {QStringLiteral("Certificates (*.pem *.crt *.cer)"), QStringLiteral("All Files (*)")});
    if (!chosen.isEmpty())
        m_ui->SLECaFile->setText(QDir::toNativeSeparators(chosen));
}

void EmailConfig::PBRemoveCertificate()
{
    const QListWidgetItem* item = m_ui->TrustedCertificates->currentItem();
    // With no selection the button does nothing.
    if (!item)
        return;
    const QString host = item->data(Qt::UserRole).toString();
    const auto port = static_cast<quint16>(item->data(Qt::UserRole + 1).toUInt());
    if (!TrustedCertificates().Remove(host, port))
        Prompter::instance().errorBox(
            this, QString(),
            QStringLiteral("The trusted certificate of %1:%2 could not be removed.").arg(host).arg(port));
    // The list is refilled even after a failure, so it shows what is actually stored.
    FillTrustedCertificates();
}

// The servers are tested one after the other under a progress window that keeps this dialog
// from input; its Cancel ends the test, and nothing is reported then.
void EmailConfig::PBTest()
{
    QStringList parts;
    bool cancelled = false;
    {
        const BusyPointer busy;
        ProgressWindow progress(this, QStringLiteral("Test Settings"), QStringLiteral("Testing the POP3 server..."));
        progress.Show();
        // The port is passed as 0 because PopServerText already carries any port that was given.
        parts << TestServer(MailProtocol::Pop3, PopServerText(), 0, m_ui->PopSecurity->currentIndex(),
                            RTrim(m_ui->SLEAccount->text()), RTrim(m_ui->SLEPassword->text()), progress);
        const bool authenticate = m_ui->Authentication->isChecked();
        // SMTP is skipped once the POP3 test was cancelled.
        if (!progress.Cancel()) {
            progress.Message(QStringLiteral("Testing the SMTP server..."));
            parts << TestServer(MailProtocol::Smtp, RTrim(m_ui->SLESmtpServer->text()),
                                leadingNumber(m_ui->SmtpPort->text()), m_ui->SmtpSecurity->currentIndex(),
                                authenticate ? RTrim(m_ui->SLESmtpUserName->text()) : QString(),
                                authenticate ? RTrim(m_ui->SLESmtpPassword->text()) : QString(), progress);
        }
        // Read before EndDialog, while the progress window still holds the Cancel state.
        cancelled = progress.Cancel();
        progress.EndDialog();
    }
    // A test may have stored a certificate the user agreed to trust.
    FillTrustedCertificates();
    if (!cancelled)
        Prompter::instance().showText(this, QStringLiteral("Connection Report"), parts.join(QStringLiteral("\n\n")));
}

// One server's part of the report. A certificate refused on the way is offered for trust;
// once trusted, the server is tested again.
QString EmailConfig::TestServer(MailProtocol kind, const QString& server, quint32 port, int securityIndex,
                                const QString& user, const QString& password, const ProgressWindow& progress)
{
    // An empty server name is reported without connecting.
    if (server.isEmpty())
        return (kind == MailProtocol::Pop3 ? QStringLiteral("POP3 server") : QStringLiteral("SMTP server")) +
               QStringLiteral("\nNo server name given.");
    const QString caFile = RTrim(m_ui->SLECaFile->text());
    // Signed in with OAuth 2.0, the log-on tries the access token; without one, only the
    // connection is tested and the report says why.
    const MailServerRole role = kind == MailProtocol::Pop3 ? MailServerRole::Pop : MailServerRole::Smtp;
    QString token;
    QString signInCause;
    // OAuth is tried only when a user name was given and OAuth is enabled for this role. A
    // non-empty cause means no token was obtained.
    if (!user.isEmpty() && OAuthSettings::Load(role).enabled) {
        OAuthAccess access(role);
        token = access.accessToken();
        signInCause = access.cause();
    }
    for (bool first = true;; first = false) {
        // Each pass builds a new probe and endpoint. Only the first pass may loop, so a server is
        // connected to at most twice.
        CancellableProbe probe(kind, progress);
        probe.SetAccessToken(token);
        ServerEndpoint endpoint = ResolveServer(kind, server, port, securityMode(securityIndex), caFile);
        endpoint.protocolLog = ProtocolLogFile(m_ui->ProtocolLog->isChecked());
        // When sign-in failed, the user is dropped so that only the connection is tested.
        const ServerReport report = probe.Run(endpoint, signInCause.isEmpty() ? user : QString(), password);
        // The test is retried only when the first attempt did not connect, was not cancelled, and
        // the user trusted and stored the refused certificate.
        if (first && !report.connected && !progress.Cancel() && CertificateQuestion::Ask(this, report.peer))
            continue;
        return ServerReportText(report) +
               (signInCause.isEmpty() ? QString() : QStringLiteral("\nSign-in: ") + signInCause);
    }
}

void EmailConfig::PBOK()
{
    QString folder = RTrim(m_ui->SLEDirectory->text());
    // An empty folder gives -1, which fails the check below with its own message. Otherwise
    // DirMake's result counts as success when it is 0 or kDirAlreadyExists.
    const int made = folder.isEmpty() ? -1 : DirMake(folder);
    if (made != 0 && made != kDirAlreadyExists) {
        const QString cause = folder.isEmpty() ? QStringLiteral("No attachments directory was given.")
                                               : folder + QStringLiteral(": ") + qt_error_string(made);
        Prompter::instance().errorBox(nullptr, QString(),
                                      QStringLiteral("Cannot Create Folder - Choose again\r\n") + cause);
        return;
    }
    const quint32 interval = leadingNumber(m_ui->Period->text());
    // The interval is in minutes and the timer counts milliseconds in 32 bits: 71582 × 60000 =
    // 4,294,920,000 fits, but 71583 × 60000 = 4,294,980,000 exceeds 4,294,967,295.
    if (interval >= kIntervalLimit) {
        Prompter::instance().errorBox(nullptr, QString(),
                                      QStringLiteral("The check interval must be less than 71583 minutes"));
        return;
    }
    // The folder is stored with a trailing separator, which PostInit strips for display.
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();

    const RegSetup reg;
    const QString key = PasswordKey();
    const auto text = [](const QLineEdit* edit) { return RTrim(edit->text()); };
    const auto flag = [](const QCheckBox* box) { return box->isChecked() ? 1u : 0u; };
    bool saved = true;
    const auto setText = [&](const QString& name, const QString& value) {
        // The call comes before && so that every setting is written even after an earlier write
        // failed.
        saved = reg.SetString(name, value) && saved;
    };
    const auto setNumber = [&](const QString& name, quint32 value) { saved = reg.SetInt(name, value) && saved; };
    setText(SettingKey::Address, text(m_ui->SLEEmail));
    setText(SettingKey::SmtpServer, text(m_ui->SLESmtpServer));
    setText(SettingKey::PopServer, PopServerText());
    setText(SettingKey::FullName, text(m_ui->SLEFullName));
    setText(SettingKey::Account, text(m_ui->SLEAccount));
    setText(SettingKey::Password, Crypt(text(m_ui->SLEPassword), key));
    setText(SettingKey::Directory, folder);
    setText(SettingKey::SmtpUserName, text(m_ui->SLESmtpUserName));
    setText(SettingKey::SmtpPassword, Crypt(text(m_ui->SLESmtpPassword), key));
    setNumber(SettingKey::SmtpPort, leadingNumber(m_ui->SmtpPort->text()));
    setNumber(SettingKey::SmtpAuthentication, flag(m_ui->Authentication));
    setNumber(SettingKey::InspectHeaders, flag(m_ui->InspectHeaders));
    setNumber(SettingKey::DeleteDownloads, flag(m_ui->DeleteDownloads));
    setNumber(SettingKey::CheckDelay, interval);
    setNumber(SettingKey::StartupInbox, flag(m_ui->InboxStartup));
    setNumber(SettingKey::ProtocolLog, flag(m_ui->ProtocolLog));
    setText(SettingKey::CaFile, RTrim(m_ui->SLECaFile->text()));
    // Index 0 (Auto) removes the stored mode, and other indexes store index − 1.
    saved = storeSecurity(reg, SettingKey::PopSecurity, m_ui->PopSecurity->currentIndex()) && saved;
    saved = storeSecurity(reg, SettingKey::SmtpSecurity, m_ui->SmtpSecurity->currentIndex()) && saved;
    if (!saved) {
        // The dialog stays open with what was typed, so nothing the user entered is lost.
        Prompter::instance().errorBox(this, QString(), QStringLiteral("The settings could not be saved."));
        return;
    }

    // User info is reloaded and the timer restarted only after every write succeeded, so a new
    // check delay applies at once.
    SetUserInfo();
    if (m_checkTimer)
        m_checkTimer->RestartCheckTimer();
    accept();
}

void EmailConfig::PBCancel()
{
    reject();
}

void EmailConfig::ButtonClick(QObject* control)
{
    // Only the authentication box is handled; other controls are ignored.
    if (control == m_ui->Authentication)
        SetSmtpAuthentication(m_ui->Authentication->isChecked());
}

void EmailConfig::SetSmtpAuthentication(bool enabled)
{
    // The labels are greyed together with their fields.
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui->SLESmtpPassword, m_ui->SLESmtpUserName,
                                                      m_ui->SmtpUserNameFT, m_ui->SmtpPasswordFT})
        w->setEnabled(enabled);
}

void EmailConfig::SetOrvexclientValues(const QString& folder)
{
    // Only fields are filled; nothing is stored until OK. The security modes, CA file, protocol
    // log and trusted certificates are left as they are.
    const FirmDefaults firm = FirmDefaults::load();
    m_ui->SLEEmail->setText(firm.address);
    m_ui->SLESmtpServer->setText(firm.smtpServer);
    ShowPopServer(firm.popServer);
    m_ui->SLEFullName->setText(firm.fullName);
    // The account and the SMTP user name both take the firm's address.
    m_ui->SLEAccount->setText(firm.address);
    m_ui->SLEPassword->setText(firm.password);
    m_ui->SLEDirectory->setText(folder);
    m_ui->SLESmtpPassword->setText(firm.password);
    m_ui->SLESmtpUserName->setText(firm.address);
    m_ui->Authentication->setChecked(true);
    m_ui->InspectHeaders->setChecked(false);
    m_ui->DeleteDownloads->setChecked(false);
    m_ui->InboxStartup->setChecked(false);
    m_ui->Period->setText(QStringLiteral("0"));
    m_ui->SmtpPort->setText(QString::number(firm.smtpPort));
    // Keeps the SMTP credential fields enabled, matching the box ticked above.
    SetSmtpAuthentication(m_ui->Authentication->isChecked());
}
