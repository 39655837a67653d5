/*
 * Runs a scripted POP3/SMTP peer on a loopback socket so that client code can be tested against
 * real TCP. The builder calls only append steps to m_script; start() launches a thread whose
 * play() accepts the first connection and walks the steps in order. Client bytes collect in
 * m_buffer through readLine, and transmit/receive switch to OpenSSL once playTls has set m_tls.
 * Failures and DATA bodies are stored under m_mutex, and finish() joins the thread before turning
 * each stored failure into a gtest failure. The whole script must be built before start(), because
 * the thread reads m_script without the mutex.
 */
#include "FakeMailServer.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// How long the server waits for the client at any step before it gives up.
constexpr int kStepTimeoutMs = 10000;

// Returns true on any poll event, including hang-up, so a closed peer counts as readable and the
// following read then returns 0; a timeout of 0 only checks and does not wait.
bool waitReadable(int socket, int timeoutMs)
{
    pollfd descriptor{socket, POLLIN, 0};
    return poll(&descriptor, 1, timeoutMs) > 0;
}

QString printable(const QByteArray& line)
{
    // Keeps spaces and the listed punctuation, and escapes control and non-ASCII bytes, so that
    // "USER ann\r" shows as "USER ann%0D" in a failure text.
    return QString::fromUtf8(line.toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~"));
}

} // namespace

FakeMailServer::FakeMailServer()
{
    // Port 0 lets the kernel pick a free port, and getsockname reads that port back; on any
    // failure m_port stays 0.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "the fake mail server cannot listen on 127.0.0.1";
        return;
    }
    m_port = ntohs(address.sin_port);
}

FakeMailServer::~FakeMailServer()
{
    // Joins the thread before the listener closes, because acceptClient may still be polling and
    // accepting on it.
    finish();
    if (m_listener >= 0)
        ::close(m_listener);
}

FakeMailServer& FakeMailServer::send(const QByteArray& lines)
{
    // The lines are stored as given, and their CRLF form is built when the step plays.
    m_script.append(Send{lines});
    return *this;
}

FakeMailServer& FakeMailServer::expect(const QByteArray& line)
{
    m_script.append(Expect{line, false, false});
    return *this;
}

FakeMailServer& FakeMailServer::expectPrefix(const QByteArray& prefix)
{
    m_script.append(Expect{prefix, true, false});
    return *this;
}

FakeMailServer& FakeMailServer::expectAlone(const QByteArray& line)
{
    m_script.append(Expect{line, false, true});
    return *this;
}

FakeMailServer& FakeMailServer::expectTogether(const QList<QByteArray>& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        m_script.append(Expect{lines.at(i), false, false, i + 1 < lines.size()});
    return *this;
}

FakeMailServer& FakeMailServer::expectData()
{
    m_script.append(Data{});
    return *this;
}

FakeMailServer& FakeMailServer::stall()
{
    m_script.append(Stall{});
    return *this;
}

FakeMailServer& FakeMailServer::hold()
{
    m_script.append(Hold{});
    return *this;
}

FakeMailServer& FakeMailServer::trickle(const QByteArray& lines, int everyMs)
{
    m_script.append(Trickle{lines, everyMs});
    return *this;
}

FakeMailServer& FakeMailServer::flood(const QByteArray& line, qint64 count)
{
    m_script.append(Flood{line, count});
    return *this;
}

FakeMailServer& FakeMailServer::close()
{
    m_script.append(Close{});
    return *this;
}

FakeMailServer& FakeMailServer::acceptNext()
{
    m_script.append(Accept{});
    return *this;
}

FakeMailServer& FakeMailServer::startTls(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    m_script.append(Tls{certificatePem, keyPem, true});
    return *this;
}

FakeMailServer& FakeMailServer::tlsRefused(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    m_script.append(Tls{certificatePem, keyPem, false});
    return *this;
}

QString FakeMailServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void FakeMailServer::start()
{
    // m_started tells finish() that there is a thread to join.
    m_started = true;
    m_thread = std::thread([this] { run(); });
}

void FakeMailServer::finish()
{
    // finish() is guarded so that the destructor's second call neither joins twice nor reports the
    // failures twice; the join can take as long as the remaining step time-outs.
    if (m_finished)
        return;
    m_finished = true;
    if (m_started)
        m_thread.join();
    for (const QString& failure : failures())
        ADD_FAILURE() << "fake mail server: " << failure.toStdString();
}

QList<QByteArray> FakeMailServer::dataReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_data;
}

QStringList FakeMailServer::failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void FakeMailServer::addFailure(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_failures.append(text);
}

bool FakeMailServer::acceptClient()
{
    // Any current connection and its TLS state are freed first, so acceptNext replaces the client
    // rather than adding one; a failing accept returns false without adding a failure.
    dropClient();
    if (!waitReadable(m_listener, kStepTimeoutMs)) {
        addFailure(QStringLiteral("no client connected"));
        return false;
    }
    m_client = ::accept(m_listener, nullptr, nullptr);
    return m_client >= 0;
}

void FakeMailServer::dropClient()
{
    // The SSL object is freed before its context and before the socket closes, and m_buffer is
    // emptied so that leftover bytes from an old connection never feed the next one.
    if (m_tls)
        SSL_free(m_tls);
    m_tls = nullptr;
    if (m_tlsContext)
        SSL_CTX_free(m_tlsContext);
    m_tlsContext = nullptr;
    if (m_client >= 0)
        ::close(m_client);
    m_client = -1;
    m_buffer.clear();
}

// One client line without its CRLF; false at EOF or after timeoutMs of silence.
bool FakeMailServer::readLine(QByteArray* line, int timeoutMs)
{
    // For example, a buffer holding "USER a\r\nPASS" yields "USER a" and keeps "PASS" for the next
    // call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            *line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line->endsWith('\r'))
                line->chop(1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // OpenSSL may already hold decrypted bytes that no longer show on the socket, and polling
        // in that state would block even though a line is ready.
        const bool buffered = m_tls && SSL_pending(m_tls) > 0;
        if (m_client < 0 || left.count() <= 0 || (!buffered && !waitReadable(m_client, static_cast<int>(left.count()))))
            return false;
        char chunk[8192];
        // A value of 0 or less means end of stream, an error, or the receive time-out that playTls
        // sets on TLS connections.
        const qsizetype received = receive(chunk, sizeof chunk);
        if (received <= 0)
            return false;
        m_buffer.append(chunk, received);
    }
}

// Between two bytes the server keeps what the client sends for later steps; when the client
// is gone it drops the connection and the script goes on.
void FakeMailServer::playTrickle(const Trickle& trickle)
{
    // Line ends are normalised the way the Send step does it: "a\r\nb" and "a\nb" both become
    // "a\r\nb\r\n".
    QByteArray out = trickle.lines;
    out.replace("\r\n", "\n");
    out.replace("\n", "\r\n");
    out += "\r\n";
    for (const char byte : std::as_const(out)) {
        if (m_client < 0 || ::send(m_client, &byte, 1, MSG_NOSIGNAL) != 1) {
            dropClient();
            return;
        }
        // The wait also serves as the gap between bytes; data from the client cuts the gap short,
        // and the next byte follows at once.
        if (!waitReadable(m_client, trickle.everyMs))
            continue;
        char chunk[8192];
        const ssize_t received = ::recv(m_client, chunk, sizeof chunk, 0);
        if (received <= 0) {
            dropClient();
            return;
        }
        m_buffer.append(chunk, received);
    }
}

// Blocks of lines go out while the client takes them; a client that stops reading for a
// step's time-out fails the step.
void FakeMailServer::playFlood(const Flood& flood)
{
    // One block of 1000 lines is built once and reused for every full block.
    constexpr qint64 kLinesPerBlock = 1000;
    QByteArray block;
    for (qint64 i = 0; i < kLinesPerBlock; ++i)
        block += flood.line + "\r\n";
    for (qint64 sent = 0; sent < flood.count && m_client >= 0; sent += kLinesPerBlock) {
        // The last block is cut to the lines still owed: with count 2500 and line "x", two full
        // blocks go out and then 500 lines of 3 bytes, which is 1500 bytes.
        const QByteArray out =
            flood.count - sent >= kLinesPerBlock ? block : block.left((flood.line.size() + 2) * (flood.count - sent));
        for (qsizetype done = 0; done < out.size();) {
            // POLLOUT waits for room in the send buffer, so a client that reads nothing fills it
            // and, after the step time-out, fails the step.
            pollfd descriptor{m_client, POLLOUT, 0};
            if (poll(&descriptor, 1, kStepTimeoutMs) <= 0) {
                addFailure(QStringLiteral("the client stopped reading an answer"));
                dropClient();
                return;
            }
            const ssize_t written = ::send(m_client, out.constData() + done, static_cast<size_t>(out.size() - done),
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written <= 0 && errno != EAGAIN) {
                dropClient();
                return;
            }
            done += std::max<ssize_t>(written, 0);
        }
    }
}

bool FakeMailServer::transmit(const QByteArray& bytes)
{
    if (m_client < 0)
        return false;
    // A short write or an error from SSL_write or send counts as a failure.
    if (m_tls)
        return SSL_write(m_tls, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
    return ::send(m_client, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
}

qsizetype FakeMailServer::receive(char* buffer, qsizetype size)
{
    if (m_tls)
        return SSL_read(m_tls, buffer, static_cast<int>(size));
    return ::recv(m_client, buffer, static_cast<size_t>(size), 0);
}

void FakeMailServer::playTls(const Tls& tls)
{
    if (m_client < 0) {
        addFailure(QStringLiteral("no connection for the TLS handshake"));
        return;
    }
    // Each handshake gets a new context; the certificate, key and BIOs are freed right after
    // setup, because the context keeps its own references to the certificate and key.
    m_tlsContext = SSL_CTX_new(TLS_server_method());
    BIO* certificateIn = BIO_new_mem_buf(tls.certificatePem.constData(), static_cast<int>(tls.certificatePem.size()));
    BIO* keyIn = BIO_new_mem_buf(tls.keyPem.constData(), static_cast<int>(tls.keyPem.size()));
    X509* certificate = PEM_read_bio_X509(certificateIn, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr);
    const bool ready = m_tlsContext && certificate && key && SSL_CTX_use_certificate(m_tlsContext, certificate) == 1 &&
                       SSL_CTX_use_PrivateKey(m_tlsContext, key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateIn);
    BIO_free(keyIn);
    if (!ready) {
        addFailure(QStringLiteral("the TLS certificate or key of the script cannot be used"));
        dropClient();
        return;
    }
    // A client that never answers the handshake fails the step instead of holding the thread.
    const timeval limit{kStepTimeoutMs / 1000, 0};
    // This receive time-out stays on the socket, so later TLS reads also give up after the step
    // time-out.
    setsockopt(m_client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    m_tls = SSL_new(m_tlsContext);
    SSL_set_fd(m_tls, m_client);
    const bool completed = SSL_accept(m_tls) == 1;
    // A failure is added only when the outcome differs from the step's expectation, while a
    // handshake that did not complete always drops the connection, even for tlsRefused.
    if (completed != tls.completes)
        addFailure(completed ? QStringLiteral("the client accepted a certificate it should refuse")
                             : QStringLiteral("the TLS handshake failed"));
    if (!completed)
        dropClient();
}

void FakeMailServer::playHold()
{
    // Clearing the flag discards any release() that came before this step, and the 5 ms polls
    // below let a release be noticed quickly.
    m_released = false;
    m_holding = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
    while (!m_released && m_client >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            addFailure(QStringLiteral("a hold was never released"));
            break;
        }
        if (!waitReadable(m_client, 5))
            continue;
        char chunk[8192];
        const qsizetype received = receive(chunk, sizeof chunk);
        if (received <= 0)
            dropClient();
        else
            m_buffer.append(chunk, received);
    }
    m_holding = false;
}

void FakeMailServer::run()
{
    play();
    // Frees the connection and its TLS state even when play() stopped early on a failure.
    dropClient();
}

void FakeMailServer::play()
{
    // The script always starts by accepting the first connection.
    if (!acceptClient())
        return;
    for (qsizetype i = 0; i < m_script.size(); ++i) {
        const Step& step = m_script.at(i);
        if (const Send* s = std::get_if<Send>(&step)) {
            QByteArray out = s->lines;
            out.replace("\r\n", "\n");
            out.replace("\n", "\r\n");
            out += "\r\n";
            // Any step that fails by returning ends the script, so the remaining steps are never
            // played and are not reported.
            if (!transmit(out)) {
                addFailure(QStringLiteral("cannot send \"%1\": the client is gone").arg(printable(s->lines)));
                return;
            }
        } else if (const Expect* e = std::get_if<Expect>(&step)) {
            QByteArray line;
            if (!readLine(&line, kStepTimeoutMs)) {
                addFailure(QStringLiteral("expected \"%1\", but the client sent nothing more").arg(printable(e->line)));
                return;
            }
            // A prefix step compares only the start of the line, and any other step compares the
            // whole line.
            if (e->prefix ? !line.startsWith(e->line) : line != e->line) {
                addFailure(QStringLiteral("expected \"%1\", got \"%2\"").arg(printable(e->line), printable(line)));
                dropClient();
                return;
            }
            // Followed means the next complete line had already arrived together with this one.
            if (e->followed && !m_buffer.contains('\n')) {
                addFailure(QStringLiteral("the client sent \"%1\" without the next command behind it")
                               .arg(printable(e->line)));
                dropClient();
                return;
            }
            // Alone means nothing is buffered and nothing waits on the socket at this instant,
            // since the time-out is 0.
            if (e->alone && (!m_buffer.isEmpty() || waitReadable(m_client, 0))) {
                addFailure(QStringLiteral("the client sent more after \"%1\" without waiting for the answer")
                               .arg(printable(e->line)));
                dropClient();
                return;
            }
        } else if (std::holds_alternative<Data>(step)) {
            QByteArray data;
            QByteArray line;
            for (;;) {
                if (!readLine(&line, kStepTimeoutMs)) {
                    addFailure(QStringLiteral("the message data ended without \".\""));
                    return;
                }
                // The closing "." is not kept, and dot-stuffed lines stay as sent: "Subject: a",
                // "..b", "." give "Subject: a\r\n..b\r\n".
                if (line == ".")
                    break;
                data += line + "\r\n";
            }
            std::lock_guard lock(m_mutex);
            m_data.append(data);
        } else if (std::holds_alternative<Stall>(step)) {
            // Any line the client sends fails the stall, while a close or a silent step time-out
            // both end it quietly and then drop the connection.
            ++m_stallsBegun;
            m_stalling = true;
            QByteArray line;
            const bool sent = readLine(&line, kStepTimeoutMs);
            m_stalling = false;
            if (sent) {
                addFailure(QStringLiteral("the client sent \"%1\" during a stall").arg(printable(line)));
                return;
            }
            dropClient();
        } else if (std::holds_alternative<Hold>(step)) {
            playHold();
        } else if (const Trickle* t = std::get_if<Trickle>(&step)) {
            playTrickle(*t);
        } else if (const Flood* f = std::get_if<Flood>(&step)) {
            playFlood(*f);
        } else if (std::holds_alternative<Close>(step)) {
            dropClient();
        } else if (std::holds_alternative<Accept>(step)) {
            if (!acceptClient())
                return;
        } else if (const Tls* t = std::get_if<Tls>(&step)) {
            playTls(*t);
        }
    }
    QByteArray extra;
    // With a live client the server waits up to a step time-out for a line the script did not
    // expect; a client that closes ends the wait sooner.
    if (m_client >= 0 && readLine(&extra, kStepTimeoutMs))
        addFailure(QStringLiteral("unexpected client line after the script: \"%1\"").arg(printable(extra)));
}
