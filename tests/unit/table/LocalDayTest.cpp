// The local date is looked up in the system's time zone once a day, not at every change of a
// table.
#include "platform/table/LocalDay.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

constexpr qint64 kDayMs = 24 * 3600 * 1000;
const QDate kFirstDay(2026, 12, 13);

// A zone in which every day starts at a multiple of kDayMs; counts its lookups.
struct CountingZone
{
    int lookups = 0;

    LocalDay::Day operator()(qint64 utcMs)
    {
        ++lookups;
        const qint64 day = utcMs / kDayMs;
        return {kFirstDay.addDays(day), (day + 1) * kDayMs};
    }
};

} // namespace

TEST(LocalDayTest, LooksTheDayUpOnceAndAgainWhenItEnds)
{
    qint64 now = 1000;
    CountingZone zone;
    LocalDay today([&] { return now; }, [&](qint64 utcMs) { return zone(utcMs); });
    const struct
    {
        const char* name;
        qint64 at;
        QDate date;
        int lookups;
    } steps[] = {
        {"first", 1000, kFirstDay, 1},
        {"later that day", kDayMs / 2, kFirstDay, 1},
        {"last millisecond", kDayMs - 1, kFirstDay, 1},
        {"next day", kDayMs, kFirstDay.addDays(1), 2},
        {"clock set back", kDayMs / 2, kFirstDay, 3},
        {"two days on", 3 * kDayMs, kFirstDay.addDays(3), 4},
    };
    for (const auto& step : steps) {
        now = step.at;
        for (int call = 0; call < 1000; ++call)
            EXPECT_EQ(today.Today(), step.date) << step.name;
        EXPECT_EQ(zone.lookups, step.lookups) << step.name;
    }
}

TEST(LocalDayTest, TheSystemsDayIsTheLocalDate)
{
    LocalDay today;
    const QDate before = QDate::currentDate();
    const QDate found = today.Today();
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(found == before || found == after) << found.toString().toStdString();
}
