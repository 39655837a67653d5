/*
 * Checks FileSizeString against a table of sizes and trim settings.
 */
#include <gtest/gtest.h>

#include "common/FileSizeString.h"

TEST(FileSizeStringTest, SizeTexts)
{
    struct Case
    {
        QVariant size;
        bool trim;
        const char* expected;
    };
    // From the cases: below 1024 the size is shown in bytes, below 10 MiB in whole KB rounded down
    // (10485759 / 1024 = 10239.99 gives 10239KB), and from 10 MiB on in MB. Untrimmed text is
    // right-aligned in seven characters, and a value too wide for them becomes stars. A string
    // value passes through and is only trimmed when trim is true.
    const Case cases[] = {
        {1023, true, "1023"},
        {1024, true, "1KB"},
        {10485759, true, "10239KB"},
        {10485760, true, "10MB"},
        {0, true, "0"},
        {1048576, true, "1024KB"},
        {2500, false, "    2KB"},
        {1023, false, "   1023"},
        {0, false, "      0"},
        {qint64(1) << 40, false, "*****MB"}, // 1,048,576 MB does not fit in 5 places
        {qint64(99999) * 1048576, false, "99999MB"},
        {QStringLiteral("  12 KB "), false, "  12 KB "},
        {QStringLiteral("  12 KB "), true, "12 KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileSizeString(c.size, c.trim), QString::fromUtf8(c.expected))
            << c.size.toString().toStdString() << " trim=" << c.trim;
}
