/*
 * Drives the long-period timer. Start sets a deadline one period ahead and arms a single shot for
 * the time left, at most INT_MAX ms. Each shot that fires early re-arms for the rest; the one that
 * reaches the deadline sets the next deadline a full period from then and emits timeout. Stop
 * halts the shot, and a zero period marks the timer inactive.
 */
#include "mainwindow/CheckTimer.h"

#include <algorithm>
#include <limits>

CheckTimer::CheckTimer(QObject* parent)
    : QObject(parent)
{
    m_shot.setSingleShot(true);
    m_shot.setTimerType(Qt::CoarseTimer);
    connect(&m_shot, &QTimer::timeout, this, &CheckTimer::shotFired);
}

void CheckTimer::Start(qint64 periodMs)
{
    Stop();
    if (periodMs <= 0)
        return;
    m_period = periodMs;
    m_due = QDeadlineTimer(periodMs);
    armShot();
}

void CheckTimer::Stop()
{
    m_shot.stop();
    m_period = 0;
}

qint64 CheckTimer::RemainingTime() const
{
    return IsActive() ? m_due.remainingTime() : -1;
}

void CheckTimer::armShot()
{
    // Clamped into 0 to INT_MAX. A 30-day period (2,592,000,000 ms) therefore runs as one INT_MAX
    // shot and then one for the remainder.
    const qint64 remaining = std::max<qint64>(m_due.remainingTime(), 0);
    m_shot.start(int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
}

void CheckTimer::shotFired()
{
    // An intermediate shot of a long period: wait again for the rest without ticking.
    if (m_due.remainingTime() > 0) {
        armShot();
        return;
    }
    // The next deadline is counted from the moment this shot is handled, so a late shot moves the
    // later ticks too.
    m_due = QDeadlineTimer(m_period);
    armShot();
    Q_EMIT timeout();
}
