#include "FakeMailServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// How long the server waits for the client at any step before it gives up.
constexpr int kStepTimeoutMs = 10000;

bool waitReadable(int socket, int timeoutMs)
{
    pollfd descriptor{socket, POLLIN, 0};
    return poll(&descriptor, 1, timeoutMs) > 0;
}

QString printable(const QByteArray& line)
{
    return QString::fromUtf8(line.toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~"));
}

} // namespace

FakeMailServer::FakeMailServer()
{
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
    finish();
    if (m_listener >= 0)
        ::close(m_listener);
}

FakeMailServer& FakeMailServer::send(const QByteArray& lines)
{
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

QString FakeMailServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void FakeMailServer::start()
{
    m_started = true;
    m_thread = std::thread([this] { run(); });
}

void FakeMailServer::finish()
{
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
    if (m_client >= 0)
        ::close(m_client);
    m_client = -1;
    m_buffer.clear();
}

// One client line without its CRLF; false at EOF or after timeoutMs of silence.
bool FakeMailServer::readLine(QByteArray* line, int timeoutMs)
{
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
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (m_client < 0 || left.count() <= 0 || !waitReadable(m_client, static_cast<int>(left.count())))
            return false;
        char chunk[8192];
        const ssize_t received = ::recv(m_client, chunk, sizeof chunk, 0);
        if (received <= 0)
            return false;
        m_buffer.append(chunk, received);
    }
}

// Between two bytes the server keeps what the client sends for later steps; when the client
// is gone it drops the connection and the script goes on.
void FakeMailServer::playTrickle(const Trickle& trickle)
{
    QByteArray out = trickle.lines;
    out.replace("\r\n", "\n");
    out.replace("\n", "\r\n");
    out += "\r\n";
    for (const char byte : std::as_const(out)) {
        if (m_client < 0 || ::send(m_client, &byte, 1, MSG_NOSIGNAL) != 1) {
            dropClient();
            return;
        }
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

void FakeMailServer::playHold()
{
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
        const ssize_t received = ::recv(m_client, chunk, sizeof chunk, 0);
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
    dropClient();
}

void FakeMailServer::play()
{
    if (!acceptClient())
        return;
    for (qsizetype i = 0; i < m_script.size(); ++i) {
        const Step& step = m_script.at(i);
        if (const Send* s = std::get_if<Send>(&step)) {
            QByteArray out = s->lines;
            out.replace("\r\n", "\n");
            out.replace("\n", "\r\n");
            out += "\r\n";
            if (m_client < 0 || ::send(m_client, out.constData(), out.size(), MSG_NOSIGNAL) != out.size()) {
                addFailure(QStringLiteral("cannot send \"%1\": the client is gone").arg(printable(s->lines)));
                return;
            }
        } else if (const Expect* e = std::get_if<Expect>(&step)) {
            QByteArray line;
            if (!readLine(&line, kStepTimeoutMs)) {
                addFailure(QStringLiteral("expected \"%1\", but the client sent nothing more").arg(printable(e->line)));
                return;
            }
            if (e->prefix ? !line.startsWith(e->line) : line != e->line) {
                addFailure(QStringLiteral("expected \"%1\", got \"%2\"").arg(printable(e->line), printable(line)));
                dropClient();
                return;
            }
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
                if (line == ".")
                    break;
                data += line + "\r\n";
            }
            std::lock_guard lock(m_mutex);
            m_data.append(data);
        } else if (std::holds_alternative<Stall>(step)) {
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
        } else if (std::holds_alternative<Close>(step)) {
            dropClient();
        } else if (std::holds_alternative<Accept>(step)) {
            if (!acceptClient())
                return;
        }
    }
    QByteArray extra;
    if (m_client >= 0 && readLine(&extra, kStepTimeoutMs))
        addFailure(QStringLiteral("unexpected client line after the script: \"%1\"").arg(printable(extra)));
}
