/*
 * Runs one mail connection over libcurl through a multi handle. open builds the easy handle, URL,
 * TLS checks, time-outs and callbacks. run performs the connect and the exchange libcurl does
 * itself, polling the socket and asking interruption whether the session's wait or throughput
 * floor has been passed. Kept attached, the connection then carries raw commands and replies
 * through sendContent, readLine and receive. Callbacks pass activity, byte counts and server lines
 * back to the session for its log, and onSslContext with onVerify records the server certificate
 * in m_peer and accepts one pinned for the endpoint. close frees everything and runs before each
 * open.
 */
#include "platform/mail/CurlConnection.h"

#include "platform/mail/CInternetSession.h"

#include <QFile>
#include <QHostAddress>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace {

// The longest single wait on the socket, so interruption and the session's yield point are asked
// at least this often.
constexpr int kPollMs = 30;
// Each receive grows the buffer by this much and then cuts it back to what arrived.
constexpr qsizetype kReceiveChunk = 64 * 1024;

void ensureGlobalInit()
{
    // curl_global_init runs once per process, even when connections are made on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    // Returning the full byte count tells libcurl that all was taken; any other count aborts the
    // transfer.
    static_cast<CurlConnection*>(user)->headerLine(data, size * count);
    return size * count;
}

size_t onWrite(char*, size_t size, size_t count, void* user)
{
    // Body data is thrown away; it only counts as activity.
    static_cast<CurlConnection*>(user)->activity();
    return size * count;
}

int onSocketOption(void* user, curl_socket_t socket, curlsocktype purpose)
{
    // Only sockets for the actual connection (IPCXN) are recorded; close shuts those down.
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<CurlConnection*>(user)->socketOpened(socket);
    return CURL_SOCKOPT_OK;
}

int onCloseSocket(void* user, curl_socket_t socket)
{
    static_cast<CurlConnection*>(user)->socketClosed(socket);
    // The socket is forgotten first, then closed, and close's result is handed back to libcurl.
    return ::close(socket);
}

// Only notes activity and bytes moved for the time-outs and whether TLS carries the data;
// the commands are shown to the session, which masks what they carry to authenticate in the
// server's lines and in the protocol log, and never kept.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* connection = static_cast<CurlConnection*>(user);
    switch (type) {
    case CURLINFO_TEXT: break;
    case CURLINFO_HEADER_OUT:
        connection->commandSent(data, size);
        connection->moved(static_cast<qint64>(size));
        break;
    // Encrypted bytes mark TLS as in use and count as activity, but are not added to the
    // throughput; incoming ones also count as hearing from the server.
    case CURLINFO_SSL_DATA_IN: connection->heard(); [[fallthrough]];
    case CURLINFO_SSL_DATA_OUT:
        connection->tlsSeen();
        connection->activity();
        break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
        connection->heard();
        connection->moved(static_cast<qint64>(size));
        break;
    // Other kinds, such as outgoing data, only add to the bytes moved.
    default: connection->moved(static_cast<qint64>(size)); break;
    }
    return 0;
}

const char* schemeFor(MailProtocol protocol, TlsMode tls)
{
    // Only implicit TLS takes the "s" scheme; STARTTLS and None use the plain one, and
    // CURLOPT_USE_SSL decides the upgrade.
    if (protocol == MailProtocol::Pop3)
        return tls == TlsMode::Implicit ? "pop3s" : "pop3";
    return tls == TlsMode::Implicit ? "smtps" : "smtp";
}

// Only a user's explicit choice of None goes without TLS; STARTTLS is never optional.
long useSslFor(TlsMode tls)
{
    // CURLUSESSL_ALL makes libcurl fail rather than go on in clear text when STARTTLS cannot be
    // done.
    return tls == TlsMode::None ? CURLUSESSL_NONE : CURLUSESSL_ALL;
}

// The index under which each TLS context keeps its connection.
int contextIndex()
{
    // One index is allocated per process, on first use.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

QByteArray derOf(X509* certificate)
{
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself; a size of zero or less means no
    // encoding.
    const int size = certificate ? i2d_X509(certificate, &der) : 0;
    if (size <= 0)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return bytes;
}

// Failures of the server's own certificate that PeerCertificate::Flaws names in its own words.
bool flawOfTheCertificate(int error, int depth)
{
    // Only the server's own certificate (depth 0) counts; failures further up the chain do not.
    if (depth != 0)
        return false;
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return true;
    default: return false;
    }
}

int onVerify(int verified, X509_STORE_CTX* store)
{
    // The connection is found through the ex data that onSslContext set on the context; without
    // one, OpenSSL's own verdict stands.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* connection =
        ssl ? static_cast<CurlConnection*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex())) : nullptr;
    if (!connection)
        return verified;
    const int error = X509_STORE_CTX_get_error(store);
    const bool accepted = connection->verifyStep(verified == 1, derOf(X509_STORE_CTX_get0_cert(store)),
                                                 QString::fromUtf8(X509_verify_cert_error_string(error)),
                                                 flawOfTheCertificate(error, X509_STORE_CTX_get_error_depth(store)));
    // When a failed check is accepted, the stored error is cleared so that the handshake's final
    // verification result reads as OK.
    if (accepted && verified != 1)
        X509_STORE_CTX_set_error(store, X509_V_OK);
    return accepted ? 1 : 0;
}

void onTlsInfo(const SSL* ssl, int where, int)
{
    // Only the end of a handshake is of interest.
    if (!(where & SSL_CB_HANDSHAKE_DONE))
        return;
    if (auto* connection = static_cast<CurlConnection*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex())))
        connection->handshakeDone(QString::fromLatin1(SSL_get_version(ssl)),
                                  QString::fromLatin1(SSL_get_cipher_name(ssl)));
}

// Every handshake of the connection verifies through onVerify, which sees the server's
// certificate even when it is refused; the name checked is the endpoint's host.
CURLcode onSslContext(CURL*, void* context, void* user)
{
    auto* ssl = static_cast<SSL_CTX*>(context);
    auto* connection = static_cast<CurlConnection*>(user);
    // Stores this connection so that onVerify and onTlsInfo can find it from the SSL object.
    if (SSL_CTX_set_ex_data(ssl, contextIndex(), connection) != 1)
        return CURLE_SSL_CERTPROBLEM;
    const QByteArray host = connection->endpoint().host.toUtf8();
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ssl);
    const int named = QHostAddress(connection->endpoint().host).isNull()
                          ? X509_VERIFY_PARAM_set1_host(param, host.constData(), static_cast<size_t>(host.size()))
                          : X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
    if (named != 1)
        return CURLE_SSL_CERTPROBLEM;
    // SSL_VERIFY_PEER makes a certificate failure end the handshake unless onVerify accepts it.
    SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER, onVerify);
    SSL_CTX_set_info_callback(ssl, onTlsInfo);
    return CURLE_OK;
}

QByteArray readAll(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

CurlConnection::CurlConnection(CInternetSession* session)
    : m_session(session)
{
    ensureGlobalInit();
}

CurlConnection::~CurlConnection()
{
    close();
}

CURLcode CurlConnection::open(const ServerEndpoint& endpoint, MailProtocol protocol, const QString& path,
                              const QString& user, const QString& password)
{
    // Any earlier handles are freed first, so one object can be opened again.
    close();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    m_url = curl_url();
    if (!m_multi || !m_easy || !m_url)
        return CURLE_OUT_OF_MEMORY;
    // State of the previous connection is reset so that failures and trust are reported per
    // connection.
    m_errorBuffer[0] = '\0';
    m_tls = false;
    m_reached = false;
    m_heard = false;
    m_answerTooLong = false;
    m_pinnedUsed = false;
    m_endpoint = endpoint;
    m_peer = TlsPeer();
    m_peer.host = endpoint.host;
    m_peer.port = endpoint.port;
    m_session->logStart(endpoint, protocol);

    const QString host =
        endpoint.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + endpoint.host + QLatin1Char(']') : endpoint.host;
    const TlsMode security = ConnectionSecurity(endpoint);
    // The URL is built from its parts; only the path is URL-encoded.
    if (curl_url_set(m_url, CURLUPART_SCHEME, schemeFor(protocol, security), 0) != CURLUE_OK ||
        curl_url_set(m_url, CURLUPART_HOST, host.toUtf8().constData(), 0) != CURLUE_OK ||
        curl_url_set(m_url, CURLUPART_PORT, QByteArray::number(endpoint.port).constData(), 0) != CURLUE_OK ||
        curl_url_set(m_url, CURLUPART_PATH, path.toUtf8().constData(), CURLU_URLENCODE) != CURLUE_OK)
        return CURLE_URL_MALFORMAT;
    curl_easy_setopt(m_easy, CURLOPT_CURLU, m_url);

    // libcurl copies string options, so the temporary UTF-8 buffers may go after each call.
    if (!user.isEmpty()) {
        curl_easy_setopt(m_easy, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(m_easy, CURLOPT_PASSWORD, password.toUtf8().constData());
    }
    curl_easy_setopt(m_easy, CURLOPT_USE_SSL, useSslFor(security));
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The name is checked in the verification (onSslContext), so that the trusted
    // certificate of this host and port is accepted even when it names another host.
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, endpoint.trustedCertificate.isEmpty() ? 2L : 0L);
    // Without TLS session reuse, every connection runs a full handshake, and with it onVerify.
    curl_easy_setopt(m_easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // The context callback is only installed when TLS may be used.
    if (endpoint.tls != TlsMode::None) {
        curl_easy_setopt(m_easy, CURLOPT_SSL_CTX_DATA, this);
        if (curl_easy_setopt(m_easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext) != CURLE_OK)
            return CURLE_SSL_ENGINE_INITFAILED;
    }
    if (!endpoint.caFile.isEmpty()) {
        // Read once per connection object: every later connection of the session reuses it.
        if (m_caBundle.isEmpty() || m_caBundleFile != endpoint.caFile) {
            bool ok = false;
            const QByteArray extra = readAll(endpoint.caFile, &ok);
            // An unreadable or blank extra file fails the connection rather than being ignored.
            if (!ok || extra.trimmed().isEmpty())
                return CURLE_SSL_CACERT_BADFILE;
            char* systemBundle = nullptr;
            // The blob replaces libcurl's default CA file, so the system bundle is read from that
            // path and the extra file is appended after a newline.
            curl_easy_getinfo(m_easy, CURLINFO_CAINFO, &systemBundle);
            m_caBundle = systemBundle ? readAll(QString::fromLocal8Bit(systemBundle), &ok) : QByteArray();
            m_caBundle += '\n' + extra;
            m_caBundleFile = endpoint.caFile;
        }
        // CURL_BLOB_NOCOPY lets libcurl use m_caBundle's memory directly, so the member must stay
        // unchanged while the handle uses it.
        curl_blob blob{m_caBundle.data(), static_cast<size_t>(m_caBundle.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(m_easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    // The session's own checks (see run) come first; libcurl's limits only back them up. Its
    // connect phase holds the log-on exchange too.
    const qint64 answerMs = m_session->currentWait().limitMs;
    m_timedOutAfterMs = answerMs;
    // These back-up limits sit above the session's own: with TimeOut 10000 and answerMs 30000 the
    // connect limit is 41000 ms, and the server response limit is (30000 + 1999) / 1000 = 31 s.
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_session->TimeOut() + answerMs + 1000));
    curl_easy_setopt(m_easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((answerMs + 1999) / 1000));
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    // A cancel during a slow name lookup leaves the lookup to end on its own thread instead
    // of waiting for it.
    curl_easy_setopt(m_easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(m_easy, CURLOPT_DEBUGDATA, this);
    // Verbose mode is needed for onDebug to receive the traffic.
    curl_easy_setopt(m_easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SOCKOPTFUNCTION, onSocketOption);
    curl_easy_setopt(m_easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    curl_easy_setopt(m_easy, CURLOPT_CLOSESOCKETDATA, this);
    return CURLE_OK;
}

bool CurlConnection::verifyStep(bool verified, const QByteArray& serverCertificate, const QString& failure,
                                bool flawOfTheCertificate)
{
    // The certificate is recorded whenever it changes, even when it is then refused.
    if (m_peer.certificate.Der() != serverCertificate)
        m_peer.certificate = PeerCertificate::FromDer(serverCertificate);
    if (verified)
        return true;
    // A refused certificate that is byte for byte the pinned one is accepted.
    if (!m_endpoint.trustedCertificate.isEmpty() && serverCertificate == m_endpoint.trustedCertificate) {
        m_pinnedUsed = true;
        return true;
    }
    // Only the first failure of a connection is written down.
    if (m_peer.failure.isEmpty()) {
        QStringList reasons = m_peer.certificate.Flaws(m_endpoint.host, QDateTime::currentDateTimeUtc());
        // OpenSSL's text leads the reasons unless the failure is one that Flaws names and Flaws
        // found a reason.
        if (!flawOfTheCertificate || reasons.isEmpty())
            reasons.prepend(failure);
        m_peer.failure = reasons.join(QStringLiteral("; "));
    }
    // With a pinned certificate that does not match, trust is Changed; with none pinned,
    // Untrusted.
    m_peer.trust = m_endpoint.trustedCertificate.isEmpty() ? TlsPeer::Trust::Untrusted : TlsPeer::Trust::Changed;
    return false;
}

// After the connection is made: the address reached.
void CurlConnection::notePeer()
{
    char* address = nullptr;
    long port = 0;
    if (curl_easy_getinfo(m_easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address)
        m_peer.address = QString::fromLatin1(address);
    if (curl_easy_getinfo(m_easy, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK)
        m_peer.addressPort = static_cast<quint16>(port);
}

void CurlConnection::handshakeDone(const QString& version, const QString& cipher)
{
    m_peer.version = version;
    m_peer.cipher = cipher;
    // Trust is set only when a certificate was seen: Pinned when the pin accepted it, else
    // Verified.
    if (!m_peer.certificate.isNull())
        m_peer.trust = m_pinnedUsed ? TlsPeer::Trust::Pinned : TlsPeer::Trust::Verified;
}

void CurlConnection::moved(qint64 bytes)
{
    activity();
    m_throughput.moved(bytes);
}

void CurlConnection::commandSent(const char* data, size_t size)
{
    const QByteArray line(data, static_cast<qsizetype>(size));
    // The session sees the command before it is logged.
    m_session->clientLine(line);
    m_session->logSent(line);
}

void CurlConnection::headerLine(const char* data, size_t size)
{
    activity();
    QByteArray line(data, static_cast<qsizetype>(size));
    // Trailing CR and LF are stripped before the line is logged and handed on.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    m_session->logReceived(line);
    m_session->exchangeLine(line);
}

void CurlConnection::startOperation()
{
    const SessionLimits& limits = m_session->Limits();
    // Each operation starts a new floor window and counts as activity, so time spent before it
    // does not count.
    m_throughput.setFloor(limits.floorBytes, limits.floorWindowMs);
    m_throughput.restart();
    m_belowFloor = false;
    activity();
}

CURLcode CurlConnection::interruption()
{
    // A false yield point cancels the operation.
    if (!m_session->yieldPoint())
        return CURLE_ABORTED_BY_CALLBACK;
    const ConnectionWait wait = m_session->currentWait();
    // With fromStart the wait counts from m_waitStart, else since the last activity: a limit of
    // 60000 with activity 61000 ms ago times out.
    const qint64 waited = wait.fromStart && m_waitStart.isValid() ? m_waitStart.elapsed() : m_lastActivity.elapsed();
    if (waited > wait.limitMs) {
        m_timedOutAfterMs = wait.limitMs;
        return CURLE_OPERATION_TIMEDOUT;
    }
    // The floor applies only when the wait allows it, and it is reported as a time-out that sets
    // m_belowFloor.
    if (wait.floor && m_throughput.tooSlow()) {
        m_belowFloor = true;
        return CURLE_OPERATION_TIMEDOUT;
    }
    return CURLE_OK;
}

bool CurlConnection::tcpConnected() const
{
    curl_off_t connectTime = 0;
    // A connect time above zero means the TCP connection was made.
    return curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0;
}

CURLcode CurlConnection::run(bool keepAttached)
{
    curl_multi_add_handle(m_multi, m_easy);
    m_attached = true;
    startOperation();
    QElapsedTimer sinceStart;
    sinceStart.start();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        // Once reached, m_reached stays true for the rest of the run.
        m_reached = m_reached || tcpConnected();
        if (running == 0)
            break;
        CURLcode stop = interruption();
        // TimeOut limits only the time until the TCP connection is made; after that only
        // interruption's limits apply.
        if (stop == CURLE_OK && sinceStart.elapsed() > m_session->TimeOut() && !m_reached) {
            m_timedOutAfterMs = m_session->TimeOut();
            stop = CURLE_OPERATION_TIMEDOUT;
        }
        if (stop != CURLE_OK) {
            // Stopping drops the whole connection.
            close();
            return stop;
        }
        curl_multi_poll(m_multi, nullptr, 0, kPollMs, nullptr);
    }
    CURLcode result = CURLE_OK;
    int queued = 0;
    // The result is that of the transfer's DONE message.
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued))
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    m_session->flushBytes();
    if (result == CURLE_OK)
        notePeer();
    // libcurl bounds the exchange it runs (greeting, capabilities, log-on) by itself.
    m_answerTooLong = result == CURLE_RECV_ERROR && QByteArray(m_errorBuffer).startsWith("Too large response");
    // Kept attached after a success, the handle stays in the multi handle, and send and receive
    // need it attached.
    if (!keepAttached || result != CURLE_OK) {
        curl_multi_remove_handle(m_multi, m_easy);
        m_attached = false;
    }
    return result;
}

bool CurlConnection::waitSocket(short events)
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    // Without an active socket, nothing can be waited on.
    if (curl_easy_getinfo(m_easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
        return false;
    pollfd descriptor{socket, events, 0};
    // The poll result is not checked: the caller simply tries again after at most 30 ms.
    poll(&descriptor, 1, kPollMs);
    return true;
}

CURLcode CurlConnection::send(const QByteArray& data)
{
    // send logs what it sends; sendContent sends without logging it.
    m_session->logSent(data);
    return sendContent(data);
}

CURLcode CurlConnection::sendContent(const QByteArray& data)
{
    if (!m_attached)
        return CURLE_SEND_ERROR;
    startOperation();
    qsizetype done = 0;
    while (done < data.size()) {
        size_t sent = 0;
        // curl_easy_send may take only part of the data, so the loop sends the rest, each part
        // counting as moved bytes.
        const CURLcode code =
            curl_easy_send(m_easy, data.constData() + done, static_cast<size_t>(data.size() - done), &sent);
        if (code == CURLE_OK) {
            done += static_cast<qsizetype>(sent);
            moved(static_cast<qint64>(sent));
            continue;
        }
        if (code != CURLE_AGAIN)
            return code;
        const CURLcode stop = interruption();
        if (stop != CURLE_OK)
            return stop;
        if (!waitSocket(POLLOUT))
            return CURLE_SEND_ERROR;
    }
    return CURLE_OK;
}

CURLcode CurlConnection::readLine(QByteArray* line)
{
    for (;;) {
        // Lines end at LF; a CR before it is dropped, and the rest of the buffer is kept for the
        // next line.
        const qsizetype end = m_lineBuffer.indexOf('\n');
        if (end >= 0) {
            *line = m_lineBuffer.left(end);
            m_lineBuffer.remove(0, end + 1);
            if (line->endsWith('\r'))
                line->chop(1);
            m_session->logReceived(*line);
            return CURLE_OK;
        }
        // More than MaxLine bytes without a line end is taken as a broken reply.
        if (m_lineBuffer.size() > MaxLine)
            return CURLE_WEIRD_SERVER_REPLY;
        const CURLcode code = receive();
        if (code != CURLE_OK)
            return code;
    }
}

// Receives straight into the buffer, without a copy.
CURLcode CurlConnection::receive()
{
    if (!m_attached)
        return CURLE_RECV_ERROR;
    for (;;) {
        const qsizetype held = m_lineBuffer.size();
        // The buffer is grown before the call and cut back after, so it only ever holds bytes that
        // were received.
        m_lineBuffer.resize(held + kReceiveChunk);
        size_t received = 0;
        const CURLcode code = curl_easy_recv(m_easy, m_lineBuffer.data() + held, kReceiveChunk, &received);
        m_lineBuffer.truncate(held + (code == CURLE_OK ? static_cast<qsizetype>(received) : 0));
        // Success with no bytes means the server closed the connection.
        if (code == CURLE_OK && received == 0)
            return CURLE_GOT_NOTHING;
        if (code == CURLE_OK) {
            m_heard = true;
            moved(static_cast<qint64>(received));
            // Each chunk received gives the session a chance to cancel.
            return m_session->yieldPoint() ? CURLE_OK : CURLE_ABORTED_BY_CALLBACK;
        }
        if (code != CURLE_AGAIN)
            return code;
        const CURLcode stop = interruption();
        if (stop != CURLE_OK)
            return stop;
        if (!waitSocket(POLLIN))
            return CURLE_RECV_ERROR;
    }
}

void CurlConnection::receiveWaiting(qsizetype bytes)
{
    if (!m_attached)
        return;
    // Reads only what is already waiting: it stops at the first call that returns no data or
    // fails, without waiting, and a chunk can take it past goal.
    const qsizetype goal = m_lineBuffer.size() + bytes;
    while (m_lineBuffer.size() < goal) {
        const qsizetype held = m_lineBuffer.size();
        m_lineBuffer.resize(held + kReceiveChunk);
        size_t received = 0;
        const CURLcode code = curl_easy_recv(m_easy, m_lineBuffer.data() + held, kReceiveChunk, &received);
        m_lineBuffer.truncate(held + (code == CURLE_OK ? static_cast<qsizetype>(received) : 0));
        if (code != CURLE_OK || received == 0)
            return;
        m_heard = true;
        moved(static_cast<qint64>(received));
    }
}

long CurlConnection::responseCode() const
{
    long code = 0;
    if (m_easy)
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

QString CurlConnection::curlMessage(CURLcode code) const
{
    const QString detail = QString::fromUtf8(m_errorBuffer).trimmed();
    // libcurl's error buffer is more specific, so it is preferred over the generic text for code.
    return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
}

void CurlConnection::close()
{
    // Shutting down the recorded sockets ends their traffic at once; onCloseSocket closes each
    // when libcurl frees it.
    for (const curl_socket_t socket : std::as_const(m_sockets))
        ::shutdown(socket, SHUT_RDWR);
    if (m_multi && m_easy && m_attached)
        curl_multi_remove_handle(m_multi, m_easy);
    m_attached = false;
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (m_url)
        curl_url_cleanup(m_url);
    m_easy = nullptr;
    m_multi = nullptr;
    m_url = nullptr;
    // Lines still buffered are dropped, so the next connection starts with an empty buffer.
    m_sockets.clear();
    m_lineBuffer.clear();
}
