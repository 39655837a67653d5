/*
 * Due returns true on the first call, then only when IntervalMs have passed since the last true.
 */
#include "common/ProgressPace.h"

#include <QElapsedTimer>

#include <memory>

ProgressPace::ProgressPace(Clock clock)
    : m_clock(std::move(clock))
{
    if (!m_clock) {
        // Shared so that the timer lives as long as any copy of the clock.
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        m_clock = [elapsed] { return elapsed->elapsed(); };
    }
}

bool ProgressPace::Due()
{
    const qint64 now = m_clock();
    if (m_shown && now - m_lastShown < IntervalMs)
        return false;
    m_shown = true;
    m_lastShown = now;
    return true;
}
