#include "platform/mail/CSmtp.h"

#include "platform/mail/AddressText.h"
#include "platform/mail/CEmail.h"
#include "platform/mail/CurlConnection.h"
#include "platform/mail/ServerEndpoint.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace {

constexpr int kDefaultTimeOutMs = 30000;

// An address that can stand in MAIL FROM or RCPT TO: no blanks, controls or brackets.
bool usableAddress(const QString& address)
{
    static const QRegularExpression form(QStringLiteral("^[^\\s<>()\\[\\],;:\"\\\\]+@[^\\s<>()\\[\\],;:\"\\\\@]+$"));
    return form.match(address).hasMatch() && address.size() <= 254;
}

QString heloName()
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    const QString name = QSysInfo::machineHostName();
    return form.match(name).hasMatch() ? name : QStringLiteral("localhost");
}

struct CurlList
{
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void append(const QString& text) { list = curl_slist_append(list, text.toUtf8().constData()); }
};

} // namespace

CSmtp::CSmtp(CEmail* email, const QString& host, quint32 port)
    : CInternetSession(MailStatus::SmtpYield, MailStatus::SmtpBytes, MailStatus::SmtpReply, MailStatus::SmtpFailure,
                       kDefaultTimeOutMs)
    , m_host(host)
    , m_port(port)
    , m_email(email)
{
}

CSmtp::~CSmtp() = default;

bool CSmtp::SendMail()
{
    clearError();
    setSecret(m_password);
    const QString what = QStringLiteral("Sending the message");
    if (!m_email)
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: there is no message."));
    const ServerEndpoint endpoint = ResolveServer(MailProtocol::Smtp, m_host, m_port);
    if (!endpoint.valid)
        return fail(MailErrorKind::Settings, endpoint.problem);
    const QString sender = m_email->FromAddress();
    if (!usableAddress(sender))
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: the sender address \"%1\" cannot be used.").arg(sender));
    QStringList recipients;
    for (const QString& single : m_email->DestList() + m_email->CCList() + m_email->BCCList()) {
        const QString address = AddressMailbox(single);
        if (!usableAddress(address))
            return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: the address \"%1\" cannot be used.").arg(single));
        if (!recipients.contains(address, Qt::CaseInsensitive))
            recipients.append(address);
    }
    if (recipients.isEmpty())
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: the message has no recipient."));
    if (m_secure && (m_userName.contains(QLatin1Char('\n')) || m_userName.contains(QLatin1Char('\r')) ||
                     m_password.contains(QLatin1Char('\n')) || m_password.contains(QLatin1Char('\r'))))
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: the user name or password cannot be used."));

    const bool rendered = m_email->StreamStart(m_mailApplication);
    QString sentHeader = m_email->StreamHeader();
    if (!m_email->BCCList().isEmpty())
        sentHeader += QStringLiteral("\nBcc: ") + AddressListText(m_email->BCCList());
    m_email->SetMailHeader(sentHeader);
    if (!rendered)
        return fail(MailErrorKind::LocalFile, what + QStringLiteral(" failed: ") + m_email->StreamError());
    QByteArray body;
    for (QByteArray piece = m_email->StreamOut(); !piece.isEmpty(); piece = m_email->StreamOut())
        body += piece;

    report(MailStatus::SmtpConnecting, QStringLiteral("Connecting to %1:%2").arg(endpoint.host).arg(endpoint.port));
    CurlConnection& link = connection();
    CURLcode code = link.open(endpoint, MailProtocol::Smtp, QLatin1Char('/') + heloName(),
                              m_secure ? m_userName : QString(), m_secure ? m_password : QString(), TimeOut());
    CurlList rcpt;
    if (code == CURLE_OK) {
        for (const QString& address : recipients)
            rcpt.append(QLatin1Char('<') + address + QLatin1Char('>'));
        const QByteArray from = (QLatin1Char('<') + sender + QLatin1Char('>')).toUtf8();
        curl_easy_setopt(link.easy(), CURLOPT_MAIL_FROM, from.constData());
        curl_easy_setopt(link.easy(), CURLOPT_MAIL_RCPT, rcpt.list);
        curl_easy_setopt(link.easy(), CURLOPT_FORBID_REUSE, 1L);
        link.setUpload(body);
        code = link.run(false);
    }
    const bool sent = code == CURLE_OK || failFromCurl(code, what);
    link.close();
    return sent;
}
