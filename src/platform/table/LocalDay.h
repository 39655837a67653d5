#pragma once

#include <QDate>

#include <functional>

// Today's date on the local clock, for the date of the last change in a table's header.
// Finding the local date takes the system's time zone, which the C library checks on the
// disk at every lookup; LocalDay looks it up once a day and in between tells from the UTC
// clock, which needs no time zone, whether the local day has ended. A change of the system's
// time zone is seen when the day that was looked up ends.
class LocalDay
{
public:
    // Milliseconds since the epoch, UTC.
    using Clock = std::function<qint64()>;
    // The local date at a UTC time, and the UTC time at which that date ends.
    struct Day
    {
        QDate date;
        qint64 endsMs = 0;
    };
    using Lookup = std::function<Day(qint64 utcMs)>;

    // clock and lookup: empty for the system's; tests give their own.
    explicit LocalDay(Clock clock = {}, Lookup lookup = {});

    QDate Today();

private:
    Clock m_clock;
    Lookup m_lookup;
    Day m_day;
    qint64 m_lookedUpMs = 0;
};
