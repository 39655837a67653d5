/*
 * Checks that UnixLineEnds turns each CR LF, lone CR and LF into one LF, in any mix, leaving empty
 * text, text without line ends and non-ASCII characters as they are.
 */
#include "platform/mail/MailText.h"

#include <gtest/gtest.h>

namespace {

TEST(MailTextTest, UnixLineEndsTurnsEveryLineEndIntoLineFeed)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"no line end", "no line end"},
        {"a\nb\n", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\nb\n"},
        {"\r\r\n\n\r", "\n\n\n\n"},
        {"mixed\r\nends\rand\nmore\r\n\r\n", "mixed\nends\nand\nmore\n\n"},
        {"ends in CR\r", "ends in CR\n"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(UnixLineEnds(QString::fromUtf8(row.text)), QString::fromUtf8(row.expected)) << row.text;
    EXPECT_EQ(UnixLineEnds(QStringLiteral("\u00e9t\u00e9\r\n\u20ac")), QStringLiteral("\u00e9t\u00e9\n\u20ac"));
}

} // namespace
