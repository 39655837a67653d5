/*
 * Caches the local date with the UTC instant it ends, asking the lookup again only once that
 * instant passes or the clock goes back.
 */
#include "platform/table/LocalDay.h"

#include <QDateTime>

namespace {

LocalDay::Day systemDay(qint64 utcMs)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(utcMs).date();
    // The day ends at local midnight of the next date, turned into UTC milliseconds.
    return {date, QDateTime(date.addDays(1), QTime(0, 0)).toMSecsSinceEpoch()};
}

} // namespace

LocalDay::LocalDay(Clock clock, Lookup lookup)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
    , m_lookup(lookup ? std::move(lookup) : Lookup(systemDay))
{
}

QDate LocalDay::Today()
{
    const qint64 now = m_clock();
    // A clock set back may have left the day too.
    if (!m_day.date.isValid() || now >= m_day.endsMs || now < m_lookedUpMs) {
        m_day = m_lookup(now);
        m_lookedUpMs = now;
    }
    return m_day.date;
}
