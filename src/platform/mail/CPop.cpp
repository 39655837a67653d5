#include "platform/mail/CPop.h"

#include "platform/mail/BearerLogOn.h"
#include "platform/mail/CStorage.h"
#include "platform/mail/CurlConnection.h"
#include "platform/mail/MessageSpool.h"
#include "platform/mail/PopLogOn.h"
#include "platform/mail/ServerEndpoint.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultTimeOutMs = 30000;
// RETR commands in flight at most, and the sizes LIST gave them at most (one is always
// allowed); the window is topped up once it has emptied to half of either.
constexpr qsizetype kWindowCommands = 32;
constexpr qint64 kWindowBytes = 4 * 1024 * 1024;
// An answer read before it is asked for is held in memory up to this size.
constexpr qint64 kReadAheadInMemory = 1024 * 1024;
// How far the size of a message's answer may be from the size LIST gave: a server may count
// its line ends as LF where CRLF comes, or add a few header lines.
constexpr qint64 kSizeSlack = 2048;
// The size of a message that LIST did not give.
constexpr qint64 kSizeNotKnown = -1;

QString retrievingText(int n)
{
    return QStringLiteral("Retrieving message %1").arg(n);
}

QString deletingText(int n)
{
    return QStringLiteral("Deleting message %1").arg(n);
}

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

// True when an answer of received bytes cannot be the message LIST gave listed bytes.
bool farFromListedSize(qint64 listed, qint64 received)
{
    if (listed == kSizeNotKnown)
        return false;
    if (received == 0)
        return listed > 0;
    return received > 2 * listed + kSizeSlack || 2 * received + kSizeSlack < listed;
}

// True when data begins with a whole answer: its status line, and after "+OK" the lines up
// to the one that holds a single dot (CRLF line ends, or LF of a server that sends those).
// Such a line ends this answer or a later one, which then comes after this one's end, so the
// search starts where the end of an answer of about listed bytes can be at the earliest.
bool wholeAnswer(const QByteArray& data, qint64 listed)
{
    const qsizetype statusEnd = data.indexOf('\n');
    if (statusEnd < 0)
        return false;
    if (!data.startsWith("+OK"))
        return true;
    const qsizetype from = statusEnd + std::max<qsizetype>(0, listed / 2 - kSizeSlack);
    if (from >= data.size())
        return false;
    const char* const lines = data.constData() + from;
    const auto length = static_cast<size_t>(data.size() - from);
    return memmem(lines, length, "\n.\r\n", 4) != nullptr || memmem(lines, length, "\n.\n", 3) != nullptr;
}

} // namespace

CPop::CPop(const ServerEndpoint& endpoint, CStorage* storage)
    : CInternetSession(MailStatus::PopYield, MailStatus::PopBytes, MailStatus::PopReply, MailStatus::PopFailure,
                       MailStatus::PopNotice, kDefaultTimeOutMs)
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
    startLogOn(password);
    const bool loggedOn = logOn(account, password, QString());
    setSecret(QString());
    return loggedOn;
}

bool CPop::LogOnWithToken(const QString& account, const QString& accessToken, const QString& causeWithoutToken)
{
    startLogOn(accessToken);
    const bool loggedOn =
        accessToken.isEmpty()
            ? fail(MailErrorKind::Auth,
                   QStringLiteral("Logging on to %1 failed: there is no access token.").arg(m_endpoint.host),
                   causeWithoutToken)
            : logOn(account, QString(), accessToken);
    setSecret(QString());
    return loggedOn;
}

void CPop::startLogOn(const QString& secret)
{
    Close();
    clearError();
    m_pipelining = false;
    m_outOfStep = false;
    m_deletions.clear();
    m_tokenRefused = false;
    // What a download that was killed left in the spool directory goes before this one adds to it.
    MessageSpool::RemoveLeftovers(spoolDirectory());
    m_offer = std::make_unique<PopLogOnOffer>();
    m_saslOffered.clear();
    m_mechanism.clear();
    setSecret(secret);
}

// With a token, libcurl runs the log-on too; with a password, the log-on is ours.
bool CPop::logOn(const QString& account, const QString& password, const QString& token)
{
    const ServerEndpoint& endpoint = m_endpoint;
    if (!endpoint.valid)
        return fail(MailErrorKind::Settings, endpoint.problem);
    if (account.isEmpty() || hasLineBreak(account) || hasLineBreak(password) || hasLineBreak(token))
        return fail(MailErrorKind::Settings, QStringLiteral("The account name or password cannot be used."));

    report(MailStatus::PopConnecting, QStringLiteral("Connecting to %1:%2").arg(endpoint.host).arg(endpoint.port));
    const QString what = QStringLiteral("Logging on to %1").arg(endpoint.host);
    CurlConnection& link = connection();
    // libcurl connects, secures the link and asks for the capabilities.
    CURLcode code =
        link.open(endpoint, MailProtocol::Pop3, QStringLiteral("/"), token.isEmpty() ? QString() : account, QString());
    if (code == CURLE_OK) {
        if (!token.isEmpty())
            UseBearerLogOn(link.easy(), token);
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    if (!token.isEmpty())
        m_mechanism = BearerMechanism(m_saslOffered);
    if (code == CURLE_LOGIN_DENIED && !token.isEmpty()) {
        link.close();
        m_tokenRefused = !m_mechanism.isEmpty();
        if (m_mechanism.isEmpty())
            return fail(
                MailErrorKind::Auth,
                what + QStringLiteral(" failed: the server offers no log-on with a token (OAUTHBEARER or XOAUTH2)."),
                QStringLiteral("The server offers no sign-in with OAuth 2.0."));
        return fail(MailErrorKind::Auth,
                    what + QStringLiteral(" failed: the server refused the access token (%1).").arg(m_mechanism),
                    QStringLiteral("The server did not accept the OAuth 2.0 sign-in (log-on by %1).").arg(m_mechanism));
    }
    if (code != CURLE_OK) {
        link.close();
        return failLogOn(code, what, endpoint, MailStatus::PopNotice);
    }
    if (!token.isEmpty())
        return loggedOn();
    const QList<PopMechanism> plan =
        ChoosePopMechanisms(*m_offer, link.tlsActive(), ConnectionSecurity(endpoint) == TlsMode::None, endpoint.apop);
    PopLogOn exchange(
        link, [this](const QByteArray& line) { clientLine(line); },
        [this](const QByteArray& line) { serverLine(line); });
    const PopLogOn::Result result = exchange.run(plan, m_offer->apopTimestamp(), account, password);
    m_mechanism = PopMechanismName(exchange.mechanism());
    switch (result) {
    case PopLogOn::Result::LoggedOn: break;
    case PopLogOn::Result::Lost:
        link.close();
        return failFromCurl(exchange.curlCode(), what + QStringLiteral(" (%1)").arg(m_mechanism));
    case PopLogOn::Result::Refused:
        link.close();
        return fail(
            MailErrorKind::Auth,
            what + QStringLiteral(" failed: the server refused the account name or password (%1).").arg(m_mechanism),
            QStringLiteral("The server rejected the user name or password (log-on by %1).").arg(m_mechanism));
    case PopLogOn::Result::Unexpected:
        link.close();
        return fail(MailErrorKind::Protocol,
                    what + QStringLiteral(" failed: the server's answer to %1 makes no sense.").arg(m_mechanism));
    }
    return loggedOn();
}

bool CPop::loggedOn()
{
    m_connected = true;
    report(MailStatus::PopSecurity, connection().tlsActive() ? QStringLiteral("The connection is encrypted (TLS).")
                                                             : QStringLiteral("The connection is not encrypted."));
    return true;
}

void CPop::exchangeLine(const QByteArray& line)
{
    serverLine(line);
    if (m_offer)
        m_offer->take(line);
    // The offer as the last capability list left it: the answer to a token log-on starts no list.
    if (m_offer && line == ".")
        m_saslOffered = m_offer->saslMechanisms();
    if (line.trimmed().compare("PIPELINING", Qt::CaseInsensitive) == 0)
        m_pipelining = true;
}

// The answers read completely before the connection was lost stay for GetMail.
bool CPop::lost(int curlCode, const QString& what)
{
    m_connected = false;
    forgetPipeline();
    connection().close();
    return failFromCurl(curlCode, what);
}

bool CPop::dropped(MailErrorKind kind, const QString& text)
{
    m_connected = false;
    forgetPipeline();
    forgetAnswers();
    connection().close();
    return fail(kind, text);
}

// The answers no longer belong to the commands: none is kept, and the connection ends
// without QUIT, so that nothing marked for deletion is removed.
bool CPop::outOfStep(const QString& what, const QString& detail)
{
    m_outOfStep = true;
    m_connected = false;
    forgetPipeline();
    forgetAnswers();
    connection().close();
    return fail(MailErrorKind::Protocol, what + QStringLiteral(" failed: ") + detail,
                QStringLiteral("The server's answers did not match the commands: nothing more was stored, nothing "
                               "was deleted on the server, and the connection was closed."));
}

// With no answer due, the server has nothing to say (a fault found in an answer read ahead
// explains what is left).
bool CPop::nothingUnasked(const QString& what)
{
    if (m_fault || !m_inFlight.empty() || connection().received().isEmpty())
        return true;
    serverLine(connection().received().left(connection().received().indexOf('\n')));
    return outOfStep(what, QStringLiteral("the server sent an answer to no command."));
}

void CPop::forgetPipeline()
{
    m_plan.clear();
    for (const Pending& pending : m_inFlight)
        if (pending.deletion)
            m_deletions.emplace_back(pending.entry.number, QByteArray());
    m_inFlight.clear();
    m_fault = nullptr;
}

// While GetMail reads ahead, a fault waits for the call that would have found it otherwise.
bool CPop::fault(const std::function<bool()>& raise)
{
    if (!m_readingAhead)
        return raise();
    m_fault = raise;
    return false;
}

bool CPop::raiseFault()
{
    const std::function<bool()> raise = std::move(m_fault);
    m_fault = nullptr;
    return raise();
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
    if (!nothingUnasked(name))
        return false;
    CurlConnection& link = connection();
    CURLcode code = link.send(line + "\r\n");
    if (code != CURLE_OK)
        return lost(code, name);
    if (m_fault)
        return raiseFault();
    // The answers of the RETR commands that went out before this one come first.
    if (!readAnswersInFlight())
        return false;
    code = link.readLine(status);
    if (code != CURLE_OK)
        return lost(code, name);
    serverLine(*status);
    if (status->startsWith("+OK"))
        return true;
    if (status->startsWith("-ERR"))
        return fail(MailErrorKind::Refused, name + QStringLiteral(" failed: the server refused it: ") +
                                                QString::fromUtf8(status->mid(4)).trimmed());
    return dropped(MailErrorKind::Protocol,
                   name + QStringLiteral(" failed: the server's answer makes no sense: ") + QString::fromUtf8(*status));
}

// Reads the lines of a multi-line answer up to the line ".", undoing the dot-stuffing, and
// hands them to keep with CRLF line ends, as many complete lines at a time as have come.
// Stops after limit bytes (TooLong) or when keep says no (NotKept), in the middle of the
// answer but after a whole line; at a line longer than CurlConnection::MaxLine
// (LineTooLong), before its end; Lost leaves the failure in curlCode. midLine: the answer
// is read from the middle of a line, whose rest is passed over.
CPop::Answer CPop::readAnswer(qint64 limit, const LineSink& keep, int* curlCode, bool midLine)
{
    CurlConnection& link = connection();
    qint64 total = 0;
    for (;;) {
        if (midLine) {
            const qsizetype end = link.received().indexOf('\n');
            const qsizetype passed = end >= 0 ? end + 1 : link.received().size();
            total += passed;
            link.take(passed);
            midLine = end < 0;
            if (total > limit)
                return Answer::TooLong;
        }
        const QByteArray& data = link.received();
        const char* const bytes = data.constData();
        QByteArray lines;
        // Lines that end in CRLF and start with no dot are copied in runs.
        qsizetype run = 0;
        qsizetype at = 0;
        Answer outcome = Answer::Complete;
        bool ended = false;
        for (qsizetype end = midLine ? -1 : data.indexOf('\n'); end >= 0; end = data.indexOf('\n', at)) {
            const qsizetype stop = end > at && bytes[end - 1] == '\r' ? end - 1 : end;
            const bool dotted = stop > at && bytes[at] == '.';
            if (dotted && stop - at == 1) {
                ended = true;
                break;
            }
            total += stop - at - (dotted ? 1 : 0) + 2;
            if (total > limit) {
                outcome = Answer::TooLong;
                at = end + 1;
                break;
            }
            if (dotted || stop == end) {
                lines.append(bytes + run, at - run);
                lines.append(bytes + at + (dotted ? 1 : 0), stop - at - (dotted ? 1 : 0)).append("\r\n");
                run = end + 1;
            }
            at = end + 1;
        }
        lines.append(bytes + run, at - run);
        if (ended)
            at = data.indexOf('\n', at) + 1;
        link.take(at);
        if (outcome == Answer::TooLong)
            return outcome;
        if (!lines.isEmpty()) {
            countBytes(lines.size());
            if (!keep(lines))
                return Answer::NotKept;
        }
        if (ended) {
            flushBytes();
            return Answer::Complete;
        }
        if (!midLine && link.received().size() > CurlConnection::MaxLine)
            return Answer::LineTooLong;
        const CURLcode code = link.receive();
        if (code != CURLE_OK) {
            *curlCode = code;
            return Answer::Lost;
        }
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
    switch (readAnswer(
        Limits().largestReply,
        [data](const QByteArray& text) {
            data->append(text);
            return true;
        },
        &code)) {
    case Answer::Complete: logListing(line, *data); return true;
    case Answer::Lost: return lost(code, name);
    case Answer::LineTooLong: return lost(CURLE_WEIRD_SERVER_REPLY, name);
    case Answer::TooLong:
    case Answer::NotKept: break;
    }
    return dropped(
        MailErrorKind::Protocol,
        name + QStringLiteral(" failed: the server's answer is longer than %1.").arg(sizeText(Limits().largestReply)));
}

// The lines of a listing go to the protocol log, those of a message's header (TOP) only as
// their count.
void CPop::logListing(const QByteArray& command, const QByteArray& data)
{
    if (!logging())
        return;
    if (command.startsWith("TOP ")) {
        logContent(false, data.count('\n'));
    } else {
        for (const QByteArray& line : data.split('\n'))
            if (!line.isEmpty())
                logReceived(line);
    }
    logReceived(".");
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
        return fail(MailErrorKind::LocalFile, name + QStringLiteral(" failed: the temporary file %1 cannot be read.")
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
    const QString what = retrievingText(n);
    clearError();
    Retrieval retrieval;
    if (const auto kept = m_readAhead.find(n); kept != m_readAhead.end()) {
        retrieval = std::move(kept->second);
        m_readAhead.erase(kept);
    } else if (!retrieve(n, &retrieval)) {
        return false;
    }
    if (m_pipelining)
        readNextAhead();
    return takeRetrieval(what, retrieval);
}

// Sends RETR n unless it is in flight and reads the answers up to n's; those before it are
// kept for later.
bool CPop::retrieve(int n, Retrieval* retrieval)
{
    const QString what = retrievingText(n);
    if (!checkNumber(n, what))
        return false;
    if (m_fault)
        return raiseFault();
    if (!sendRetrievals(n))
        return false;
    while (!m_inFlight.empty()) {
        const Pending pending = m_inFlight.front();
        const ListEntry& next = pending.entry;
        m_inFlight.pop_front();
        if (pending.deletion) {
            if (!readDeletion(next.number))
                return false;
            continue;
        }
        if (next.number == n)
            return readRetrieval(next, Limits().messageInMemory, retrieval);
        Retrieval kept;
        if (!readRetrieval(next, kReadAheadInMemory, &kept))
            return false;
        keepAnswer(next.number, std::move(kept));
    }
    return fail(MailErrorKind::Protocol, what + QStringLiteral(" failed: no answer was expected."));
}

// Before a message is parsed: the answers to DELE commands that have come are read, the
// window of RETR commands is topped up, and the next answer is read when it has come whole,
// unless an answer read before is next.
void CPop::readNextAhead()
{
    if (m_fault || !m_connected)
        return;
    while (!m_readOrder.empty() && m_readAhead.count(m_readOrder.front()) == 0)
        m_readOrder.pop_front();
    m_readingAhead = true;
    while (!m_inFlight.empty() && m_inFlight.front().deletion && answerAtHand(m_inFlight.front())) {
        const int number = m_inFlight.front().entry.number;
        m_inFlight.pop_front();
        if (!readDeletion(number))
            break;
    }
    if (!m_fault && !m_inFlight.empty() && sendRetrievals(0) && m_readOrder.empty() && !m_inFlight.front().deletion &&
        answerAtHand(m_inFlight.front())) {
        const ListEntry next = m_inFlight.front().entry;
        m_inFlight.pop_front();
        Retrieval retrieval;
        if (readRetrieval(next, Limits().messageInMemory, &retrieval))
            keepAnswer(next.number, std::move(retrieval));
    }
    m_readingAhead = false;
}

// True when the whole answer to the command in flight has come (the status line of a DELE);
// reads what the server sent already, but never waits for it.
bool CPop::answerAtHand(const Pending& pending)
{
    CurlConnection& link = connection();
    const qint64 expected =
        pending.deletion || pending.entry.size == kSizeNotKnown ? 0 : pending.entry.size + kSizeSlack;
    link.receiveWaiting(std::max<qint64>(1, expected - link.received().size()));
    return pending.deletion ? link.received().contains('\n') : wholeAnswer(link.received(), pending.entry.size);
}

void CPop::keepAnswer(int number, Retrieval&& retrieval)
{
    m_readAhead.insert_or_assign(number, std::move(retrieval));
    m_readOrder.push_back(number);
}

void CPop::forgetAnswers()
{
    m_readAhead.clear();
    m_readOrder.clear();
}

qint64 CPop::plannedSize(int n) const
{
    const auto planned =
        std::find_if(m_plan.cbegin(), m_plan.cend(), [n](const ListEntry& entry) { return entry.number == n; });
    return planned != m_plan.cend() ? planned->size : kSizeNotKnown;
}

bool CPop::isInFlight(int n) const
{
    return std::any_of(m_inFlight.cbegin(), m_inFlight.cend(),
                       [n](const Pending& pending) { return !pending.deletion && pending.entry.number == n; });
}

// Makes sure RETR n is in flight (n 0: none), with the window of the plan topped up before
// it when the server pipelines; all commands go out in one piece.
bool CPop::sendRetrievals(int n)
{
    if (!nothingUnasked(retrievingText(n)))
        return false;
    QByteArray commands;
    int first = 0;
    const auto add = [this, &commands, &first](const ListEntry& entry) {
        if (commands.isEmpty())
            first = entry.number;
        commands += "RETR " + QByteArray::number(entry.number) + "\r\n";
        m_inFlight.push_back({entry, false});
    };
    if (m_pipelining) {
        qsizetype count = static_cast<qsizetype>(m_inFlight.size() + m_readAhead.size());
        qint64 bytes = 0;
        for (const Pending& pending : m_inFlight)
            bytes += pending.deletion ? 0 : pending.entry.size;
        const bool low = count <= kWindowCommands / 2 && bytes <= kWindowBytes / 2;
        while (low && !m_plan.empty() && (count == 0 || (count < kWindowCommands && bytes < kWindowBytes))) {
            const ListEntry entry = m_plan.front();
            m_plan.pop_front();
            if (isInFlight(entry.number) || m_readAhead.count(entry.number) > 0)
                continue;
            add(entry);
            ++count;
            bytes += std::max<qint64>(0, entry.size);
        }
    }
    if (n > 0 && !isInFlight(n)) {
        const qint64 size = plannedSize(n);
        m_plan.erase(
            std::remove_if(m_plan.begin(), m_plan.end(), [n](const ListEntry& entry) { return entry.number == n; }),
            m_plan.end());
        add({n, size});
    }
    if (commands.isEmpty())
        return true;
    const CURLcode code = connection().send(commands);
    return code == CURLE_OK || fault([this, code, first] { return lost(code, retrievingText(first)); });
}

// Reads the answer to the RETR of entry. False when the connection is lost, the answer
// makes no sense or is out of step: then the connection is dropped and the failure reported.
bool CPop::readRetrieval(const ListEntry& entry, qint64 inMemory, Retrieval* retrieval)
{
    const QString what = retrievingText(entry.number);
    const CURLcode code = connection().readLine(&retrieval->status);
    if (code != CURLE_OK)
        return fault([this, code, what] { return lost(code, what); });
    const QByteArray status = retrieval->status;
    if (status.startsWith("-ERR")) {
        retrieval->failure = MailErrorKind::Refused;
        return true;
    }
    if (!status.startsWith("+OK"))
        return fault([this, status, what] {
            serverLine(status);
            return dropped(MailErrorKind::Protocol,
                           what + QStringLiteral(" failed: the server's answer makes no sense: ") +
                               QString::fromUtf8(status));
        });
    const SessionLimits& limits = Limits();
    retrieval->spool = std::make_unique<MessageSpool>(std::min(inMemory, limits.messageInMemory), spoolDirectory());
    MessageSpool& spool = *retrieval->spool;
    int curlCode = CURLE_OK;
    // The log counts the lines of the message.
    const bool counting = logging();
    qint64 lines = 0;
    const Answer answer = readAnswer(
        limits.largestMessage,
        [&spool, &lines, counting](const QByteArray& text) {
            if (counting)
                lines += text.count('\n');
            return spool.append(text);
        },
        &curlCode);
    logContent(false, lines);
    switch (answer) {
    case Answer::Complete:
        logReceived(".");
        if (!farFromListedSize(entry.size, spool.size()))
            return true;
        return fault([this, status, what,
                      detail = QStringLiteral("the server's answer has %1 bytes where the message "
                                              "has %2.")
                                   .arg(spool.size())
                                   .arg(entry.size)] {
            serverLine(status);
            return outOfStep(what, detail);
        });
    case Answer::Lost: return fault([this, curlCode, what] { return lost(curlCode, what); });
    case Answer::TooLong: retrieval->failure = MailErrorKind::TooLarge; break;
    case Answer::LineTooLong:
        retrieval->failure = MailErrorKind::TooLarge;
        retrieval->lineTooLong = true;
        break;
    case Answer::NotKept:
        retrieval->failure = MailErrorKind::LocalFile;
        retrieval->spoolError = spool.error();
        break;
    }
    retrieval->spool.reset();
    // The rest of a message that is not kept is read and thrown away so that the session
    // can go on; a rest longer than the largest message is not waited for.
    lines = 0;
    const Answer rest = readAnswer(
        limits.largestMessage,
        [&lines, counting](const QByteArray& text) {
            if (counting)
                lines += text.count('\n');
            return true;
        },
        &curlCode, retrieval->lineTooLong);
    logContent(false, lines);
    if (rest == Answer::Complete) {
        logReceived(".");
        return true;
    }
    return fault([this, status, kind = retrieval->failure, text = failureText(what, *retrieval)] {
        serverLine(status);
        return dropped(kind, text);
    });
}

// The outcome of a RETR answer for GetMail: the message becomes Email, or the failure is
// reported.
bool CPop::takeRetrieval(const QString& what, Retrieval& retrieval)
{
    serverLine(retrieval.status);
    if (retrieval.failure != MailErrorKind::None)
        return fail(retrieval.failure, failureText(what, retrieval));
    return takeMessage(what, *retrieval.spool);
}

QString CPop::failureText(const QString& what, const Retrieval& retrieval) const
{
    switch (retrieval.failure) {
    case MailErrorKind::Refused:
        return what + QStringLiteral(" failed: the server refused it: ") +
               QString::fromUtf8(retrieval.status.mid(4)).trimmed();
    case MailErrorKind::TooLarge:
        if (retrieval.lineTooLong)
            return what +
                   QStringLiteral(" failed: a line of the message is too long (more than %1); it was not downloaded.")
                       .arg(sizeText(CurlConnection::MaxLine));
        return what + QStringLiteral(" failed: the message is too large (more than %1); it was not downloaded.")
                          .arg(sizeText(Limits().largestMessage));
    default: return what + QStringLiteral(" failed: ") + retrieval.spoolError + QLatin1Char('.');
    }
}

// Reads the answers of every RETR in flight and keeps them for GetMail.
bool CPop::readAnswersInFlight()
{
    while (!m_inFlight.empty()) {
        const Pending pending = m_inFlight.front();
        const ListEntry& next = pending.entry;
        m_inFlight.pop_front();
        if (pending.deletion) {
            if (!readDeletion(next.number))
                return false;
            continue;
        }
        Retrieval retrieval;
        if (!readRetrieval(next, kReadAheadInMemory, &retrieval))
            return false;
        keepAnswer(next.number, std::move(retrieval));
    }
    return true;
}

void CPop::PlanRetrieval(const QList<ListEntry>& messages)
{
    m_plan.assign(messages.cbegin(), messages.cend());
}

bool CPop::SendDelete(int n)
{
    const QString what = deletingText(n);
    if (!checkNumber(n, what) || !nothingUnasked(what))
        return false;
    const CURLcode code = connection().send("DELE " + QByteArray::number(n) + "\r\n");
    if (code != CURLE_OK)
        return lost(code, what);
    if (m_fault)
        return raiseFault();
    m_inFlight.push_back({{n, 0}, true});
    return m_pipelining || readAnswersInFlight();
}

std::optional<CPop::Deletion> CPop::TakeDeletion(bool all)
{
    const bool inFlight =
        std::any_of(m_inFlight.cbegin(), m_inFlight.cend(), [](const Pending& pending) { return pending.deletion; });
    if (m_deletions.empty() && all && inFlight) {
        if (m_fault)
            static_cast<void>(raiseFault()); // its failure is the session's, and the DELE is not accepted
        else
            static_cast<void>(readAnswersInFlight()); // likewise
    }
    if (m_deletions.empty())
        return std::nullopt;
    const auto [number, status] = m_deletions.front();
    m_deletions.pop_front();
    if (status.isEmpty())
        return Deletion{number, false};
    serverLine(status);
    if (status.startsWith("+OK"))
        return Deletion{number, true};
    static_cast<void>(fail(MailErrorKind::Refused, deletingText(number) +
                                                       QStringLiteral(" failed: the server refused it: ") +
                                                       QString::fromUtf8(status.mid(4)).trimmed()));
    return Deletion{number, false};
}

// Reads the answer to the DELE of message n, kept for TakeDeletion. False when the connection
// is lost or the answer makes no sense: then the connection is dropped and the failure reported.
bool CPop::readDeletion(int n)
{
    const QString what = deletingText(n);
    QByteArray status;
    const CURLcode code = connection().readLine(&status);
    if (code != CURLE_OK)
        return fault([this, code, what] { return lost(code, what); });
    if (!status.startsWith("+OK") && !status.startsWith("-ERR"))
        return fault([this, status, what] {
            serverLine(status);
            return dropped(MailErrorKind::Protocol,
                           what + QStringLiteral(" failed: the server's answer makes no sense: ") +
                               QString::fromUtf8(status));
        });
    m_deletions.emplace_back(n, status);
    return true;
}

bool CPop::DeleteMail(int n)
{
    const QString what = deletingText(n);
    if (!checkNumber(n, what))
        return false;
    QByteArray status;
    return command(what, "DELE " + QByteArray::number(n), &status);
}

bool CPop::Disconnect()
{
    clearError();
    forgetAnswers();
    if (!m_connected)
        return true;
    m_plan.clear();
    QByteArray status;
    const bool done = command(QStringLiteral("Logging off"), "QUIT", &status);
    m_connected = false;
    forgetPipeline();
    forgetAnswers();
    connection().close();
    return done;
}

void CPop::Close()
{
    m_connected = false;
    forgetPipeline();
    forgetAnswers();
    connection().close();
}
