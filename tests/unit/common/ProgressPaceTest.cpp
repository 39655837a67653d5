#include <gtest/gtest.h>

#include "common/ProgressPace.h"

namespace {

// Counts the updates a loop may show while a driven clock moves by stepMs per item.
int updatesShown(int items, qint64 stepMs)
{
    qint64 now = 5000;
    ProgressPace pace([&now] { return now; });
    int shown = 0;
    for (int i = 0; i < items; ++i, now += stepMs)
        shown += pace.Due() ? 1 : 0;
    return shown;
}

} // namespace

TEST(ProgressPaceTest, AtMostTenUpdatesASecondWhateverTheItemRate)
{
    struct Case
    {
        int items;
        qint64 stepMs;
        int expected;
    };
    const Case cases[] = {
        {1, 0, 1},                   // the first update always shows
        {5000, 0, 1},                // a burst at one instant shows once
        {2000, 1, 20},               // 2000 items in two seconds: ten a second
        {1000, 3, 30},               // three seconds
        {10, 100, 10},               // slow items: each one shows
        {10, 250, 10}, {21, 50, 11}, // one second at 20 items a second: every other one
    };
    for (const Case& c : cases)
        EXPECT_EQ(updatesShown(c.items, c.stepMs), c.expected) << c.items << " items, " << c.stepMs << " ms apart";
}
