/*
 * Counts the bytes moved in each window and judges them against the floor once the window has
 * elapsed.
 */
#include "platform/mail/ThroughputWatch.h"

void ThroughputWatch::setFloor(qint64 minimumBytes, qint64 windowMs)
{
    m_minimumBytes = minimumBytes;
    m_windowMs = windowMs;
}

void ThroughputWatch::restart()
{
    m_bytes = 0;
    m_window.start();
}

bool ThroughputWatch::tooSlow()
{
    // Before restart is called, the watch is never too slow.
    if (!m_window.isValid() || m_window.elapsed() < m_windowMs)
        return false;
    if (m_bytes < m_minimumBytes)
        return true;
    restart();
    return false;
}
