#pragma once

// The floor on a connection's throughput (internal to this folder): while an operation
// runs, at least a minimum of bytes must go over the connection in every span of a
// window's length. Checked on top of the idle time-out, which a server that trickles a
// byte every few seconds never trips.
#include <QElapsedTimer>

class ThroughputWatch
{
public:
    void setFloor(qint64 minimumBytes, qint64 windowMs);
    // Starts the first window: a new command or message.
    void restart();
    void moved(qint64 bytes) { m_bytes += bytes; }
    // True when the window is over and fewer bytes than the minimum moved in it; else a
    // finished window makes way for the next.
    [[nodiscard]] bool tooSlow();

    qint64 minimumBytes() const { return m_minimumBytes; }
    qint64 windowMs() const { return m_windowMs; }

private:
    qint64 m_minimumBytes = 0;
    qint64 m_windowMs = 0;
    qint64 m_bytes = 0;
    QElapsedTimer m_window;
};
