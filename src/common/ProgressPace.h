#pragma once

#include "platform/Export.h"

#include <QtGlobal>

#include <functional>

// Keeps a loop that reports its progress per item from redrawing the progress window more
// often than the eye can follow: Due says whether an update may be shown now, the first
// time and then at most ten times a second. Updates that are not due are simply skipped.
class ORVEX_EXPORT ProgressPace
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr qint64 IntervalMs = 100;

    // clock: the clock to pace by; empty: the system's monotonic clock. Tests drive their own.
    explicit ProgressPace(Clock clock = {});

    bool Due();

private:
    Clock m_clock;
    qint64 m_lastShown = 0;
    bool m_shown = false;
};
