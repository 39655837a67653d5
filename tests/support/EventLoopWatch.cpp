/*
 * Drives the watch with a 10 ms QTimer whose tick records the longest gap between ticks and, once
 * enough ticks have passed, calls the press callback until it succeeds. pressProgressCancel is a
 * ready-made callback that clicks a progress window's Cancel button.
 */
#include "EventLoopWatch.h"

#include "common/ProgressWindow.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kTickMs = 10;

} // namespace

EventLoopWatch::EventLoopWatch(int ticksBeforePress, std::function<bool()> press)
    : m_ticksBeforePress(ticksBeforePress)
    , m_press(std::move(press))
{
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_sinceTick.start();
    m_timer.start();
}

qint64 EventLoopWatch::longestGapMs() const
{
    // Includes the time since the last tick, so a stall still running when this is called also
    // counts.
    return std::max(m_longestGapMs, m_sinceTick.elapsed());
}

void EventLoopWatch::tick()
{
    m_longestGapMs = std::max(m_longestGapMs, m_sinceTick.restart());
    ++m_ticks;
    // With the default of 5, the first press attempt comes on the fifth tick; after a successful
    // press, no further attempts are made.
    if (m_pressed || !m_press || m_ticks < m_ticksBeforePress)
        return;
    if (m_press()) {
        m_pressed = true;
        m_sincePress.start();
    }
}

bool EventLoopWatch::pressProgressCancel()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* progress = qobject_cast<ProgressWindow*>(widget);
        if (!progress || !progress->isVisible())
            continue;
        // Looks for the Cancel button by its object name, and clicks it only when it is visible.
        auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("pshCancel"));
        if (cancel && cancel->isVisible()) {
            cancel->click();
            return true;
        }
    }
    return false;
}
