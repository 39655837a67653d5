/*
 * Implements PopMailboxServer as a listening socket on a system-chosen loopback port, plus one
 * thread that accepts a client at a time and answers its POP3 commands line by line. Each
 * connection copies the shared mailbox under m_mutex, keeps its own deletion marks, and applies
 * them to the shared mailbox only on QUIT. The hold settings are also shared under m_mutex; when
 * the chosen command arrives, the server stops answering and only reads until the client closes.
 * The destructor sets m_stopping, which every poll loop checks at least every 50 ms, and then
 * joins the thread.
 */
#include "PopMailboxServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The poll timeout bounds how long any loop takes to notice m_stopping.
constexpr int kPollMs = 50;

bool sendAll(int socket, const QByteArray& bytes)
{
    // A single send call: a partial write counts as failure just like an error. MSG_NOSIGNAL keeps
    // a closed peer from raising SIGPIPE.
    return ::send(socket, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
}

QByteArray dotStuffed(const QByteArray& text)
{
    QByteArray out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        // Splitting on LF keeps each CR at its line end, and the empty piece after the last LF is
        // dropped: "a\r\n.b\r\n" becomes "a\r\n..b\r\n".
        out += (line.startsWith('.') ? "." : "") + line + '\n';
    }
    return out;
}

} // namespace

struct PopMailboxServer::Connection
{
    int socket = -1;
    QByteArray buffer;
    QList<Message> listed; // the mailbox as it was when the connection began
    // One flag per listed message, indexed by POP3 number minus one.
    QList<bool> marked;

    // The listed message of POP3 number n that is not marked; null when there is none.
    const Message* At(const QByteArray& n) const
    {
        bool ok = false;
        const int number = n.toInt(&ok);
        // With two messages listed and none marked, "2" gives the second; "0", "3", "x" or a
        // marked number give null.
        if (!ok || number < 1 || number > listed.size() || marked.at(number - 1))
            return nullptr;
        return &listed.at(number - 1);
    }
};

PopMailboxServer::PopMailboxServer(const QList<Message>& messages)
    : m_mailbox(messages)
{
    // The zeroed address has port 0, so the system picks a free port, and getsockname reads it
    // back.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // On failure no thread starts and m_port stays 0; the destructor then skips the join.
        ADD_FAILURE() << "the POP3 mailbox server cannot listen on 127.0.0.1";
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

PopMailboxServer::~PopMailboxServer()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void PopMailboxServer::Hold(const QByteArray& verb, int occurrence, HoldAt where)
{
    std::lock_guard lock(m_mutex);
    m_holdVerb = verb;
    m_holdOccurrence = occurrence;
    m_holdAt = where;
    // Resetting the count makes the occurrence count from this call on, across all later
    // connections.
    m_seen = 0;
}

QString PopMailboxServer::HostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QStringList PopMailboxServer::Ids() const
{
    std::lock_guard lock(m_mutex);
    QStringList ids;
    for (const Message& message : m_mailbox)
        ids << message.id;
    return ids;
}

void PopMailboxServer::Run()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client >= 0) {
            // Serve runs on this same thread, so a second client waits in the listen backlog until
            // the first one ends.
            Serve(client);
            ::close(client);
        }
    }
}

void PopMailboxServer::Serve(int client)
{
    Connection connection;
    connection.socket = client;
    {
        std::lock_guard lock(m_mutex);
        // The copy fixes message numbers for this connection even if another connection's QUIT
        // changes the mailbox.
        connection.listed = m_mailbox;
    }
    connection.marked = QList<bool>(connection.listed.size(), false);
    if (!sendAll(client, "+OK mailbox ready\r\n"))
        return;
    while (!m_stopping) {
        // Lines already buffered are answered before more is read, which keeps pipelined commands
        // in order.
        const qsizetype end = connection.buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = connection.buffer.left(end).trimmed();
            connection.buffer.remove(0, end + 1);
            if (!Answer(connection, line))
                return;
            continue;
        }
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, kPollMs) <= 0)
            continue;
        char chunk[4096];
        const ssize_t received = ::recv(client, chunk, sizeof chunk, 0);
        // Zero means the client closed without QUIT, so its marks are never applied.
        if (received <= 0)
            return;
        connection.buffer.append(chunk, received);
    }
}

bool PopMailboxServer::ReachesHold(const QByteArray& verb)
{
    std::lock_guard lock(m_mutex);
    // m_seen counts only matching verbs; with ("RETR", 2), the first RETR makes 1, the second
    // makes 2 and holds, and the third makes 3 and does not.
    return verb == m_holdVerb && ++m_seen == m_holdOccurrence;
}

void PopMailboxServer::HoldUntilGone(int client)
{
    // Set before the wait starts and never cleared, so IsHolding stays true.
    m_holding = true;
    while (!m_stopping) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, kPollMs) <= 0)
            continue;
        char chunk[4096];
        if (::recv(client, chunk, sizeof chunk, 0) <= 0)
            return;
    }
}

bool PopMailboxServer::Answer(Connection& connection, const QByteArray& line)
{
    // The verb is uppercased and only the first argument is used, so TOP's line count is ignored.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    const QByteArray argument = words.value(1);
    const int client = connection.socket;
    const bool hold = ReachesHold(verb);
    if (hold && m_holdAt == HoldAt::BeforeAnswer) {
        HoldUntilGone(client);
        return false;
    }

    QByteArray reply;
    if (verb == "CAPA") {
        reply = m_pipelining ? "+OK\r\nUSER\r\nUIDL\r\nTOP\r\nPIPELINING\r\n." : "+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.";
    } else if (verb == "USER" || verb == "PASS" || verb == "NOOP") {
        reply = "+OK";
    } else if (verb == "STAT" || verb == "LIST" || verb == "UIDL") {
        qsizetype count = 0;
        qint64 bytes = 0;
        QByteArray entries;
        for (qsizetype i = 0; i < connection.listed.size(); ++i) {
            if (connection.marked.at(i))
                continue;
            const Message& message = connection.listed.at(i);
            ++count;
            bytes += message.text.size();
            entries += QByteArray::number(i + 1) + ' ' +
                       (verb == "UIDL" ? message.id.toUtf8() : QByteArray::number(message.text.size())) + "\r\n";
        }
        reply = verb == "STAT" ? "+OK " + QByteArray::number(count) + ' ' + QByteArray::number(bytes)
                               : "+OK\r\n" + entries + ".";
    } else if (verb == "TOP" || verb == "RETR") {
        const Message* message = connection.At(argument);
        if (!message) {
            reply = "-ERR no such message";
        } else {
            const QByteArray text =
                verb == "TOP" ? message->text.left(message->text.indexOf("\r\n\r\n") + 4) : message->text;
            // This reply carries its own terminating ".\r\n", so it is sent here and not through
            // the final send below.
            const QByteArray whole = "+OK\r\n" + dotStuffed(text) + ".\r\n";
            if (hold) {
                // Only a MidAnswer hold gets here; on verbs other than TOP and RETR, a MidAnswer
                // hold is answered as usual.
                static_cast<void>(sendAll(client, whole.left(whole.size() / 2))); // the client may be gone already
                HoldUntilGone(client);
                return false;
            }
            return sendAll(client, whole);
        }
    } else if (verb == "DELE") {
        if (connection.At(argument)) {
            // At has already validated the number, so toInt gives a valid index.
            connection.marked[argument.toInt() - 1] = true;
            reply = "+OK marked";
        } else {
            reply = "-ERR no such message";
        }
    } else if (verb == "RSET") {
        connection.marked.fill(false);
        reply = "+OK";
    } else if (verb == "QUIT") {
        {
            std::lock_guard lock(m_mutex);
            for (qsizetype i = 0; i < connection.listed.size(); ++i)
                if (connection.marked.at(i))
                    m_mailbox.removeIf([&](const Message& kept) { return kept.id == connection.listed.at(i).id; });
        }
        static_cast<void>(sendAll(client, "+OK bye\r\n")); // the mailbox is updated whether the client reads it or not
        return false;
    } else {
        reply = "-ERR unknown command";
    }
    return sendAll(client, reply + "\r\n");
}
