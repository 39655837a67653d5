#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// An SMTP server on 127.0.0.1 (port 0) for one message that accepts everything up to DATA,
// then reads none of the message until release() is called, and afterwards reads
// everything the client still sends until it closes the connection. So a client that
// uploads a message larger than the socket buffers is certainly stopped in the middle of it.
class DataCutServer
{
public:
    DataCutServer();
    ~DataCutServer();
    DataCutServer(const DataCutServer&) = delete;
    DataCutServer& operator=(const DataCutServer&) = delete;

    quint16 port() const { return m_port; }
    // True once the server has answered DATA with 354.
    bool inData() const { return m_inData.load(); }
    // Lets the server read the rest.
    void release();
    // Waits until the client closed the connection; what it sent after the 354.
    QByteArray finish();

private:
    void run();
    bool readLine(QByteArray* line);
    void reply(const char* text);

    int m_listener = -1;
    int m_client = -1;
    quint16 m_port = 0;
    QByteArray m_buffer;
    QByteArray m_data;
    std::atomic<bool> m_inData{false};
    std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    bool m_released = false;
    std::thread m_thread;
};
