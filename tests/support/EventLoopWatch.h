#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// Watches the event loop while a flow that waits for a server runs on the GUI thread: a
// timer must keep firing every few milliseconds. After ticksBeforePress ticks the watch
// calls press on each tick until it answers true (it pressed a Cancel button, say) and
// notes when. Afterwards the test reads how often the timer fired, the longest gap
// between two ticks and how long the flow still ran after the press.
class EventLoopWatch
{
public:
    explicit EventLoopWatch(int ticksBeforePress = 5, std::function<bool()> press = {});

    int ticks() const { return m_ticks; }
    bool pressed() const { return m_pressed; }
    // The longest span without a tick, from the watch's start to now.
    qint64 longestGapMs() const;
    // Milliseconds since the press; call it when the flow has returned.
    qint64 sincePressMs() const { return m_sincePress.elapsed(); }

    // Presses the Cancel button of the progress window shown; false when none is shown.
    static bool pressProgressCancel();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sincePress;
    qint64 m_longestGapMs = 0;
    int m_ticks = 0;
    int m_ticksBeforePress;
    bool m_pressed = false;
    std::function<bool()> m_press;
};
