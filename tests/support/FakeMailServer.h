#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>
#include <variant>

struct ssl_st;
struct ssl_ctx_st;

// A scriptable POP3/SMTP server for tests on real loopback TCP (127.0.0.1, port 0): it
// plays a script of server replies and expected client lines on its own thread. A client
// line that differs from the script, a script that is not used up and a client line after
// the script fail the test when the server is finished (finish() or the destructor).
//
//   FakeMailServer server;
//   server.send("+OK ready").expect("CAPA").send("+OK\r\nUSER\r\n.").expect("USER ann") ...;
//   server.start();
//   ... run the client against server.hostAndPort() ...
//   server.finish();
class FakeMailServer
{
public:
    FakeMailServer();
    ~FakeMailServer();
    FakeMailServer(const FakeMailServer&) = delete;
    FakeMailServer& operator=(const FakeMailServer&) = delete;

    // Script steps, in order. The script starts by accepting one connection.
    FakeMailServer& send(const QByteArray& lines);          // each line gets CRLF
    FakeMailServer& expect(const QByteArray& line);         // one client line, exactly
    FakeMailServer& expectPrefix(const QByteArray& prefix); // one client line starting so
    // One client line, exactly, and nothing sent after it: the client waits for the answer
    // before its next command (commands sent together arrive together on loopback).
    FakeMailServer& expectAlone(const QByteArray& line);
    // Client lines, exactly and in this order, sent together: each but the last has the next
    // one behind it in what came with it, as commands pipelined in one piece arrive.
    FakeMailServer& expectTogether(const QList<QByteArray>& lines);
    FakeMailServer& expectData(); // SMTP DATA lines up to "." (kept as sent)
    FakeMailServer& stall();      // say nothing until the client goes away
    // Sends lines (each with CRLF) one byte at a time, everyMs apart; ends early, like a
    // stall, when the client goes away.
    FakeMailServer& trickle(const QByteArray& lines, int everyMs);
    // Sends line (with CRLF) count times, as fast as the client reads: an answer without
    // end. Ends early, like a stall, when the client goes away.
    FakeMailServer& flood(const QByteArray& line, qint64 count);
    // Says nothing until the test calls release(), or the client goes away; what the client
    // sends meanwhile is kept for the next steps. Not released within the step time-out: a
    // failure.
    FakeMailServer& hold();
    FakeMailServer& close();      // drop the connection
    FakeMailServer& acceptNext(); // take the client's next connection
    // A TLS handshake on the connection as server with the PEM certificate and key: at once
    // after the connection for implicit TLS, or after the reply to STLS or STARTTLS. From
    // then on the script speaks TLS (send, expect and expectData). startTls expects the
    // client to complete the handshake; tlsRefused expects it to refuse the certificate,
    // after which the connection is dropped.
    FakeMailServer& startTls(const QByteArray& certificatePem, const QByteArray& keyPem);
    FakeMailServer& tlsRefused(const QByteArray& certificatePem, const QByteArray& keyPem);

    void start();
    // Waits for the script's end and reports every failure to the running test.
    void finish();

    quint16 port() const { return m_port; }
    QString hostAndPort() const;
    // True while a stall step waits.
    bool isStalling() const { return m_stalling.load(); }
    // How many stall steps have begun.
    int stallsBegun() const { return m_stallsBegun.load(); }
    // True while a hold step waits; release ends it.
    bool isHolding() const { return m_holding.load(); }
    void release() { m_released = true; }
    // What expectData received, one entry per message, dot-stuffing kept.
    QList<QByteArray> dataReceived() const;
    QStringList failures() const;

private:
    struct Send
    {
        QByteArray lines;
    };
    struct Expect
    {
        QByteArray line;
        bool prefix;
        bool alone;
        bool followed = false; // the next client line came with this one
    };
    struct Data
    { };
    struct Stall
    { };
    struct Hold
    { };
    struct Trickle
    {
        QByteArray lines;
        int everyMs;
    };
    struct Flood
    {
        QByteArray line;
        qint64 count;
    };
    struct Close
    { };
    struct Accept
    { };
    struct Tls
    {
        QByteArray certificatePem;
        QByteArray keyPem;
        bool completes;
    };
    using Step = std::variant<Send, Expect, Data, Stall, Hold, Trickle, Flood, Close, Accept, Tls>;

    void run();
    void play();
    bool acceptClient();
    bool readLine(QByteArray* line, int timeoutMs);
    void playTrickle(const Trickle& trickle);
    void playFlood(const Flood& flood);
    void playHold();
    void dropClient();
    void playTls(const Tls& tls);
    bool transmit(const QByteArray& bytes);
    qsizetype receive(char* buffer, qsizetype size);
    void addFailure(const QString& text);

    QList<Step> m_script;
    int m_listener = -1;
    int m_client = -1;
    ssl_ctx_st* m_tlsContext = nullptr;
    ssl_st* m_tls = nullptr;
    quint16 m_port = 0;
    QByteArray m_buffer;
    std::thread m_thread;
    bool m_started = false;
    bool m_finished = false;
    std::atomic<bool> m_stalling{false};
    std::atomic<int> m_stallsBegun{0};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_released{false};
    mutable std::mutex m_mutex;
    QStringList m_failures;
    QList<QByteArray> m_data;
};
