#include "platform/mail/CPop.h"

#include "platform/mail/CurlConnection.h"
#include "platform/mail/MailText.h"
#include "platform/mail/ServerEndpoint.h"

namespace {

constexpr int kDefaultTimeOutMs = 30000;

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

} // namespace

CPop::CPop(const QString& host, CStorage* storage)
    : CInternetSession(MailStatus::PopYield, MailStatus::PopBytes, MailStatus::PopReply, MailStatus::PopFailure,
                       kDefaultTimeOutMs)
    , m_server(host)
    , m_storage(storage)
{
}

CPop::~CPop()
{
    Close();
}

bool CPop::IsConnected() const
{
    return m_connected;
}

bool CPop::LogOn(const QString& account, const QString& password)
{
    Close();
    clearError();
    setSecret(password);
    const ServerEndpoint endpoint = ResolveServer(MailProtocol::Pop3, m_server, 0);
    if (!endpoint.valid)
        return fail(MailErrorKind::Settings, endpoint.problem);
    if (account.isEmpty() || hasLineBreak(account) || hasLineBreak(password))
        return fail(MailErrorKind::Settings, QStringLiteral("The account name or password cannot be used."));

    report(MailStatus::PopConnecting, QStringLiteral("Connecting to %1:%2").arg(endpoint.host).arg(endpoint.port));
    CurlConnection& link = connection();
    CURLcode code = link.open(endpoint, MailProtocol::Pop3, QStringLiteral("/"), account, password, TimeOut());
    if (code == CURLE_OK) {
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    if (code != CURLE_OK) {
        link.close();
        return failFromCurl(code, QStringLiteral("Logging on to %1").arg(endpoint.host));
    }
    m_connected = true;
    report(MailStatus::PopSecurity, link.tlsActive() ? QStringLiteral("The connection is encrypted (TLS).")
                                                     : QStringLiteral("The connection is not encrypted."));
    return true;
}

bool CPop::lost(int curlCode, const QString& what)
{
    m_connected = false;
    connection().close();
    return failFromCurl(curlCode, what);
}

bool CPop::checkNumber(int n, const QString& what)
{
    clearError();
    if (!m_connected)
        return fail(MailErrorKind::Network, what + QStringLiteral(" failed: not connected to the server."));
    if (n < 1)
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: there is no message %1.").arg(n));
    return true;
}

// Sends one command and reads its status line. A -ERR answer fails with Refused and keeps
// the connection; anything else unexpected drops it.
bool CPop::command(const QString& name, const QByteArray& line, QByteArray* status)
{
    if (!m_connected)
        return fail(MailErrorKind::Network, name + QStringLiteral(" failed: not connected to the server."));
    CurlConnection& link = connection();
    CURLcode code = link.send(line + "\r\n");
    if (code == CURLE_OK)
        code = link.readLine(status);
    if (code != CURLE_OK)
        return lost(code, name);
    serverLine(*status);
    if (status->startsWith("+OK"))
        return true;
    if (status->startsWith("-ERR"))
        return fail(MailErrorKind::Refused, name + QStringLiteral(" failed: the server refused it: ") +
                                                QString::fromUtf8(status->mid(4)).trimmed());
    m_connected = false;
    link.close();
    return fail(MailErrorKind::Protocol, name + QStringLiteral(" failed: the server's answer makes no sense: ") +
                                             QString::fromUtf8(*status));
}

// Reads the lines of a multi-line answer up to the line ".", undoing the dot-stuffing;
// data gets them with CRLF line ends.
bool CPop::multiline(const QString& name, QByteArray* data)
{
    data->clear();
    CurlConnection& link = connection();
    for (;;) {
        QByteArray line;
        const CURLcode code = link.readLine(&line);
        if (code != CURLE_OK)
            return lost(code, name);
        if (line == ".") {
            flushBytes();
            return true;
        }
        if (line.startsWith('.'))
            line.remove(0, 1);
        data->append(line);
        data->append("\r\n");
        countBytes(line.size() + 2);
    }
}

bool CPop::GetStatus()
{
    clearError();
    QByteArray status;
    if (!command(QStringLiteral("Reading the mailbox status"), "STAT", &status))
        return false;
    const QList<QByteArray> parts = status.simplified().split(' ');
    bool countOk = false;
    bool sizeOk = false;
    const int count = parts.size() >= 3 ? parts.at(1).toInt(&countOk) : 0;
    const qint64 size = parts.size() >= 3 ? parts.at(2).toLongLong(&sizeOk) : 0;
    if (!countOk || !sizeOk || count < 0 || size < 0)
        return fail(MailErrorKind::Protocol, QStringLiteral("The server's mailbox status makes no sense."));
    m_mailCount = count;
    m_totalBytes = size;
    return true;
}

QList<CPop::ListEntry> CPop::GetList()
{
    clearError();
    QByteArray status;
    QByteArray data;
    const QString what = QStringLiteral("Listing the messages");
    if (!command(what, "LIST", &status) || !multiline(what, &data))
        return {};
    QList<ListEntry> entries;
    for (const QByteArray& line : data.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool numberOk = false;
        bool sizeOk = false;
        const ListEntry entry{parts.value(0).toInt(&numberOk), parts.value(1).toLongLong(&sizeOk)};
        if (numberOk && sizeOk && entry.number > 0)
            entries.append(entry);
    }
    return entries;
}

QList<CPop::IdEntry> CPop::GetListIDs()
{
    clearError();
    QByteArray status;
    QByteArray data;
    const QString what = QStringLiteral("Listing the message IDs");
    if (!command(what, "UIDL", &status) || !multiline(what, &data))
        return {};
    QList<IdEntry> entries;
    for (const QByteArray& line : data.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool numberOk = false;
        const int number = parts.value(0).toInt(&numberOk);
        if (numberOk && number > 0 && parts.size() >= 2)
            entries.append({number, RemoveControlCharacters(QString::fromUtf8(parts.at(1)))});
    }
    return entries;
}

QString CPop::GetMailTop(int n, int lines)
{
    const QString what = QStringLiteral("Reading the header of message %1").arg(n);
    if (!checkNumber(n, what))
        return {};
    QByteArray status;
    QByteArray data;
    if (!command(what, "TOP " + QByteArray::number(n) + ' ' + QByteArray::number(std::max(0, lines)), &status) ||
        !multiline(what, &data))
        return {};
    const qsizetype end = data.indexOf("\r\n\r\n");
    return CMessage(end >= 0 ? data.left(end + 2) : data).MailHeader();
}

bool CPop::GetMail(int n)
{
    const QString what = QStringLiteral("Retrieving message %1").arg(n);
    if (!checkNumber(n, what))
        return false;
    QByteArray status;
    QByteArray data;
    if (!command(what, "RETR " + QByteArray::number(n), &status) || !multiline(what, &data))
        return false;
    m_email = std::make_unique<CEmail>(data, m_storage);
    return true;
}

bool CPop::DeleteMail(int n)
{
    const QString what = QStringLiteral("Deleting message %1").arg(n);
    if (!checkNumber(n, what))
        return false;
    QByteArray status;
    return command(what, "DELE " + QByteArray::number(n), &status);
}

bool CPop::Disconnect()
{
    clearError();
    if (!m_connected)
        return true;
    QByteArray status;
    const bool done = command(QStringLiteral("Logging off"), "QUIT", &status);
    m_connected = false;
    connection().close();
    return done;
}

void CPop::Close()
{
    m_connected = false;
    connection().close();
}
