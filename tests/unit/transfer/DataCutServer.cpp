/*
 * A loopback SMTP server for one test connection. The constructor binds a listener to a port the
 * kernel picks and starts run() on its own thread. run() answers each command line until DATA,
 * then blocks on m_released and reads nothing more, so the client's upload stalls once the socket
 * buffers fill. After release() it reads everything until the client closes. The two threads share
 * m_released under m_mutex and the atomic m_inData. finish() joins the thread before returning
 * m_data, so that read never races with run(). The destructor releases first, so it never sits out
 * the full wait.
 */
#include "DataCutServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Longest wait for the client at any point; only reached when the client misbehaves.
constexpr int kWaitMs = 20000;

// True only when poll reports the socket ready within the timeout; a timeout or a poll error both
// give false.
bool readable(int socket, int timeoutMs)
{
    pollfd descriptor{socket, POLLIN, 0};
    return ::poll(&descriptor, 1, timeoutMs) > 0;
}

} // namespace

DataCutServer::DataCutServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address was zero-initialised, so the port is 0 and bind takes a free port; getsockname
    // then writes the chosen port back into address.
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // No thread is started here, so port() stays 0 and finish() returns an empty array at
        // once.
        ADD_FAILURE() << "the data-cut server cannot listen on 127.0.0.1";
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

DataCutServer::~DataCutServer()
{
    release();
    finish();
    if (m_listener >= 0)
        ::close(m_listener);
}

void DataCutServer::release()
{
    const std::lock_guard lock(m_mutex);
    m_released = true;
    m_releasedChanged.notify_all();
}

QByteArray DataCutServer::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_data;
}

bool DataCutServer::readLine(QByteArray* line)
{
    for (;;) {
        // A single recv may bring several lines at once, so whole lines are taken from m_buffer
        // first and the remainder is kept.
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end >= 0) {
            *line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            return true;
        }
        char chunk[4096];
        if (!readable(m_client, kWaitMs))
            return false;
        const ssize_t received = ::recv(m_client, chunk, sizeof chunk, 0);
        if (received <= 0)
            return false;
        m_buffer.append(chunk, received);
    }
}

void DataCutServer::reply(const char* text)
{
    const QByteArray line = QByteArray(text) + "\r\n";
    ::send(m_client, line.constData(), line.size(), MSG_NOSIGNAL);
}

void DataCutServer::run()
{
    if (!readable(m_listener, kWaitMs))
        return;
    m_client = ::accept(m_listener, nullptr, nullptr);
    if (m_client < 0)
        return;
    reply("220 data-cut ESMTP");
    QByteArray line;
    while (readLine(&line)) {
        if (line.startsWith("EHLO")) {
            reply("250-data-cut\r\n250 8BITMIME");
        } else if (line == "DATA") {
            m_inData.store(true);
            reply("354 go ahead");
            // Leaving the loop stops all reading, so the client's DATA bytes pile up in the socket
            // buffers.
            break;
        } else {
            reply("250 OK");
        }
    }
    {
        std::unique_lock lock(m_mutex);
        // This continues after release() or after kWaitMs at the latest, whichever comes first.
        m_releasedChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_released; });
    }
    // Any bytes received in the same chunk as the DATA line are already message data.
    m_data = m_buffer;
    char chunk[65536];
    // The loop ends on a timeout, on end of stream (recv returns 0) or on a receive error.
    while (readable(m_client, kWaitMs)) {
        const ssize_t received = ::recv(m_client, chunk, sizeof chunk, 0);
        if (received <= 0)
            break;
        m_data.append(chunk, received);
    }
    ::close(m_client);
}
