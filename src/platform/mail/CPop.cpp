#include "platform/mail/CPop.h"

#include "platform/mail/CStorage.h"
#include "platform/mail/CurlConnection.h"
#include "platform/mail/MessageSpool.h"
#include "platform/mail/ServerEndpoint.h"

#include <QDir>
#include <QLocale>

#include <algorithm>

namespace {

constexpr int kDefaultTimeOutMs = 30000;

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

QByteArray trimBlanks(QByteArray text)
{
    while (text.startsWith(' ') || text.startsWith('\t'))
        text.remove(0, 1);
    while (text.endsWith(' ') || text.endsWith('\t'))
        text.chop(1);
    return text;
}

QString sizeText(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

} // namespace

CPop::CPop(const ServerEndpoint& endpoint, CStorage* storage)
    : CInternetSession(MailStatus::PopYield, MailStatus::PopBytes, MailStatus::PopReply, MailStatus::PopFailure,
                       kDefaultTimeOutMs)
    , m_endpoint(endpoint)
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

// The password is masked in what the log-on exchange reports, and only there.
bool CPop::LogOn(const QString& account, const QString& password)
{
    Close();
    clearError();
    setSecret(password);
    const bool loggedOn = logOn(account, password);
    setSecret(QString());
    return loggedOn;
}

bool CPop::logOn(const QString& account, const QString& password)
{
    const ServerEndpoint& endpoint = m_endpoint;
    if (!endpoint.valid)
        return fail(MailErrorKind::Settings, endpoint.problem);
    if (account.isEmpty() || hasLineBreak(account) || hasLineBreak(password))
        return fail(MailErrorKind::Settings, QStringLiteral("The account name or password cannot be used."));

    report(MailStatus::PopConnecting, QStringLiteral("Connecting to %1:%2").arg(endpoint.host).arg(endpoint.port));
    CurlConnection& link = connection();
    CURLcode code = link.open(endpoint, MailProtocol::Pop3, QStringLiteral("/"), account, password);
    if (code == CURLE_OK) {
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    if (code != CURLE_OK) {
        link.close();
        return failLogOn(code, QStringLiteral("Logging on to %1").arg(endpoint.host), endpoint, MailStatus::PopNotice);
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

bool CPop::dropped(MailErrorKind kind, const QString& text)
{
    m_connected = false;
    connection().close();
    return fail(kind, text);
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

// Reads the lines of a multi-line answer up to the line ".", undoing the dot-stuffing, and
// hands them to keep with CRLF line ends. Stops after limit bytes (TooLong) or when keep
// says no (NotKept), in the middle of the answer; Lost leaves the failure in curlCode.
CPop::Answer CPop::readAnswer(qint64 limit, const LineSink& keep, int* curlCode)
{
    CurlConnection& link = connection();
    qint64 total = 0;
    for (;;) {
        QByteArray line;
        const CURLcode code = link.readLine(&line);
        if (code != CURLE_OK) {
            *curlCode = code;
            return Answer::Lost;
        }
        if (line == ".") {
            flushBytes();
            return Answer::Complete;
        }
        if (line.startsWith('.'))
            line.remove(0, 1);
        line.append("\r\n");
        countBytes(line.size());
        total += line.size();
        if (total > limit)
            return Answer::TooLong;
        if (!keep(line))
            return Answer::NotKept;
    }
}

// A command whose multi-line answer (a listing or a header) is held in data.
bool CPop::listing(const QString& name, const QByteArray& line, QByteArray* data)
{
    QByteArray status;
    if (!command(name, line, &status))
        return false;
    data->clear();
    int code = CURLE_OK;
    switch (readAnswer(Limits().largestReply, [data](const QByteArray& text) { data->append(text); return true; }, &code)) {
    case Answer::Complete:
        return true;
    case Answer::Lost:
        return lost(code, name);
    case Answer::TooLong:
    case Answer::NotKept:
        break;
    }
    return dropped(MailErrorKind::Protocol, name + QStringLiteral(" failed: the server's answer is longer than %1.")
                                                      .arg(sizeText(Limits().largestReply)));
}

// After a message that is not kept, its rest is read and thrown away so that the session
// can go on; a rest longer than the largest message is not waited for: the connection is
// dropped.
bool CPop::skipRest(MailErrorKind kind, const QString& text)
{
    int code = CURLE_OK;
    if (readAnswer(Limits().largestMessage, [](const QByteArray&) { return true; }, &code) != Answer::Complete)
        return dropped(kind, text);
    return fail(kind, text);
}

bool CPop::takeMessage(const QString& name, MessageSpool& spool)
{
    if (!spool.close())
        return fail(MailErrorKind::LocalFile, name + QStringLiteral(" failed: ") + spool.error() + QLatin1Char('.'));
    if (!spool.inFile()) {
        m_email = std::make_unique<CEmail>(spool.bytes(), m_storage);
        return true;
    }
    std::optional<CEmail> email = CEmail::FromFile(spool.filePath(), m_storage);
    if (!email)
        return fail(MailErrorKind::LocalFile,
                    name + QStringLiteral(" failed: the temporary file %1 cannot be read.")
                               .arg(QDir::toNativeSeparators(spool.filePath())));
    m_email = std::make_unique<CEmail>(std::move(*email));
    return true;
}

QString CPop::spoolDirectory() const
{
    return m_storage ? m_storage->Directory() : QDir::tempPath();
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
    QByteArray data;
    if (!listing(QStringLiteral("Listing the messages"), "LIST", &data))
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
    QByteArray data;
    if (!listing(QStringLiteral("Listing the message IDs"), "UIDL", &data))
        return {};
    QList<IdEntry> entries;
    for (QByteArray line : data.split('\n')) {
        // "number SP id": the ID is every byte after the blanks that follow the number.
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype blank = line.indexOf(' ');
        bool numberOk = false;
        const int number = blank > 0 ? line.left(blank).toInt(&numberOk) : 0;
        const QByteArray id = trimBlanks(line.mid(blank + 1));
        if (numberOk && number > 0 && !id.isEmpty())
            entries.append({number, IdText(id)});
    }
    return entries;
}

QString CPop::IdText(const QByteArray& id)
{
    const bool printable = std::all_of(id.cbegin(), id.cend(), [](char c) { return c > ' ' && c < '\x7f'; });
    if (printable && !id.startsWith("hex:"))
        return QString::fromLatin1(id);
    return QStringLiteral("hex:") + QString::fromLatin1(id.toHex());
}

QString CPop::GetMailTop(int n, int lines)
{
    const QString what = QStringLiteral("Reading the header of message %1").arg(n);
    if (!checkNumber(n, what))
        return {};
    QByteArray data;
    if (!listing(what, "TOP " + QByteArray::number(n) + ' ' + QByteArray::number(std::max(0, lines)), &data))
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
    if (!command(what, "RETR " + QByteArray::number(n), &status))
        return false;
    const SessionLimits& limits = Limits();
    MessageSpool spool(limits.messageInMemory, spoolDirectory());
    int code = CURLE_OK;
    switch (readAnswer(limits.largestMessage, [&spool](const QByteArray& line) { return spool.append(line); }, &code)) {
    case Answer::Complete:
        return takeMessage(what, spool);
    case Answer::Lost:
        return lost(code, what);
    case Answer::TooLong:
        return skipRest(MailErrorKind::TooLarge,
                        what + QStringLiteral(" failed: the message is too large (more than %1); it was not downloaded.")
                                   .arg(sizeText(limits.largestMessage)));
    case Answer::NotKept:
        break;
    }
    return skipRest(MailErrorKind::LocalFile, what + QStringLiteral(" failed: ") + spool.error() + QLatin1Char('.'));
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
