#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

// A POP3 server on 127.0.0.1 that keeps a mailbox across connections, as a real one does:
// message numbers are fixed per connection, DELE only marks, and the marked messages go
// only with QUIT; a connection that ends without QUIT removes nothing. One connection is
// served at a time, for as many connections as come, until the server is destroyed.
//
// A hold makes it stop at one chosen point of the conversation and say nothing more to
// that connection until the client is gone: the test can then kill the client exactly
// there. The point is the n-th command with a given verb, counted over all connections;
// the server stops before answering it, or in the middle of its answer.
class PopMailboxServer
{
public:
    enum class HoldAt { BeforeAnswer, MidAnswer };

    struct Message
    {
        QString id;
        QByteArray text; // CRLF line ends, without the terminating "."
    };

    explicit PopMailboxServer(const QList<Message>& messages);
    ~PopMailboxServer();
    PopMailboxServer(const PopMailboxServer&) = delete;
    PopMailboxServer& operator=(const PopMailboxServer&) = delete;

    // Lists PIPELINING among the capabilities (it always reads commands one after another
    // from what the client has sent, so commands sent ahead are answered in order).
    void AnnouncePipelining() { m_pipelining = true; }
    // Arms one hold at the occurrence-th command verb (e.g. "RETR", 2).
    void Hold(const QByteArray& verb, int occurrence, HoldAt where);
    // True once the armed hold has been reached; it stays reached.
    bool IsHolding() const { return m_holding.load(); }

    QString HostAndPort() const;
    // IDs of the messages in the mailbox now.
    QStringList Ids() const;

private:
    struct Connection;

    void Run();
    void Serve(int client);
    // Answers one command line; false when the conversation is over.
    bool Answer(Connection& connection, const QByteArray& line);
    bool ReachesHold(const QByteArray& verb);
    void HoldUntilGone(int client);

    mutable std::mutex m_mutex;
    QList<Message> m_mailbox;
    QByteArray m_holdVerb;
    int m_holdOccurrence = 0;
    HoldAt m_holdAt = HoldAt::BeforeAnswer;
    int m_seen = 0;
    bool m_pipelining = false;
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_stopping{false};
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};
