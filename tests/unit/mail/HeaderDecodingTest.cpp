/*
 * Checks how header fields are decoded and how threading headers are kept. Encoded words folded
 * over two or three lines must decode and join into one text for the subject, the sender name and
 * the names in To and Cc. This must hold when the header is read from a whole message, from its
 * stored header text parsed again, and from a header-only CMessage. Further tests check that the
 * first of two Subject headers wins, which message ids a reply refers to, and that In-Reply-To and
 * References survive the stored header and the streamed output.
 */
#include "platform/mail/CEmail.h"
#include "platform/mail/CMessage.h"

#include <gtest/gtest.h>

namespace {

// "Ну, как дел" and "а?" as two UTF-8 encoded words; the first ends in base64 padding.
constexpr const char* kFirstWord = "=?UTF-8?B?0J3Rgywg0LrQsNC6INC00LXQuw==?=";
constexpr const char* kSecondWord = "=?UTF-8?B?0LA/?=";

// Joins the two words on two lines with CR LF and one space. The expected text has no space
// between them, since white space between adjacent encoded words is dropped.
QByteArray folded(const char* name)
{
    return QByteArray(name) + ": " + kFirstWord + "\r\n " + kSecondWord;
}

// A header as it travels: a whole message parsed, then its stored header text parsed again.
struct DecodedHeader
{
    CEmail parsed;
    CEmail rebuilt;
};

// Wraps the header lines in a message with a Message-ID and a body, parses it, then gives its
// header text to an empty CEmail. GetHeaderInfo must follow SetMailHeader for the second copy to
// derive its fields from that text.
DecodedHeader decode(const QByteArray& headerLines)
{
    const QByteArray raw = "Message-ID: <m1@x.org>\r\n" + headerLines + "\r\n\r\nbody\r\n";
    DecodedHeader result{CEmail(raw, nullptr), CEmail()};
    result.rebuilt.SetMailHeader(result.parsed.MailHeader());
    result.rebuilt.GetHeaderInfo();
    return result;
}

const QString kWhole = QStringLiteral("Ну, как дела?");

struct FoldedCase
{
    const char* name;
    QByteArray headerLines;
    // Accessor under test; the cases pass captureless lambdas, which convert to this pointer.
    QString (*field)(const CEmail&);
    QString expected;
};

void PrintTo(const FoldedCase& c, std::ostream* out)
{
    *out << c.name;
}

class FoldedEncodedWordTest : public ::testing::TestWithParam<FoldedCase>
{ };

TEST_P(FoldedEncodedWordTest, EveryWordIsDecodedAndAdjacentWordsJoin)
{
    const FoldedCase& c = GetParam();
    const DecodedHeader header = decode(c.headerLines);
    EXPECT_EQ(c.field(header.parsed), c.expected) << c.name;
    EXPECT_EQ(c.field(header.rebuilt), c.expected) << c.name << " (from the stored header text)";
    // Third path: CMessage parses the header lines alone, and its header text is then parsed again
    // as a whole message.
    EXPECT_EQ(c.field(CEmail(CMessage(c.headerLines + "\r\n\r\n").MailHeader().toUtf8(), nullptr)), c.expected)
        << c.name << " (header only)";
}

// Further cases cover one character whose bytes are split over two words, with the second word
// using lowercase charset and encoding labels. They also cover base64 words of one and three
// characters that form a four-character group only when joined, and words in two charsets spread
// over one and two lines. In To and Cc, the expected entry puts the decoded name in double quotes
// before the address. Case names contain spaces, so the generator names cases by index instead.
INSTANTIATE_TEST_SUITE_P(
    Headers, FoldedEncodedWordTest,
    ::testing::Values(
        FoldedCase{"subject", "From: a@x.org\r\n" + folded("Subject"), [](const CEmail& m) { return m.Subject(); },
                   kWhole},
        FoldedCase{"subject folded with a tab",
                   "From: a@x.org\r\nSubject: " + QByteArray(kFirstWord) + "\r\n\t" + kSecondWord,
                   [](const CEmail& m) { return m.Subject(); }, kWhole},
        FoldedCase{"subject with text after the words", "From: a@x.org\r\n" + folded("Subject") + " ok",
                   [](const CEmail& m) { return m.Subject(); }, kWhole + QStringLiteral(" ok")},
        FoldedCase{"a character split over two words",
                   "From: a@x.org\r\nSubject: =?UTF-8?B?0J3Rgywg0LrQsNC6INC00LXQu9A=?=\r\n =?utf-8?b?sD8=?=",
                   [](const CEmail& m) { return m.Subject(); }, kWhole},
        FoldedCase{
            "base64 groups going on in the next word",
            "From: a@x.org\r\nSubject: =?UTF-8?B?0J3Rgywg0LrQsNC6INC00LXQu9Cw?=\r\n =?UTF-8?B?P?=\r\n =?UTF-8?B?w==?=",
            [](const CEmail& m) { return m.Subject(); }, kWhole},
        FoldedCase{"words of two charsets",
                   "From: a@x.org\r\nSubject: =?ISO-8859-1?B?/A==?= =?UTF-8?B?w7w=?=\r\n =?UTF-8?Q?!?=",
                   [](const CEmail& m) { return m.Subject(); }, QStringLiteral("üü!")},
        FoldedCase{"three words over three lines",
                   "From: a@x.org\r\nSubject: =?UTF-8?Q?ab?=\r\n =?UTF-8?Q?cd?=\r\n =?ISO-8859-1?Q?=FC?=",
                   [](const CEmail& m) { return m.Subject(); }, QStringLiteral("abcdü")},
        FoldedCase{"sender name", "From: " + QByteArray(kFirstWord) + "\r\n " + kSecondWord + " <ivan@x.org>",
                   [](const CEmail& m) { return m.FromName(); }, kWhole},
        FoldedCase{"recipient name",
                   "From: a@x.org\r\nTo: " + QByteArray(kFirstWord) + "\r\n " + kSecondWord + " <ivan@x.org>",
                   [](const CEmail& m) { return m.DestList().value(0); },
                   QStringLiteral("\"") + kWhole + QStringLiteral("\" <ivan@x.org>")},
        FoldedCase{"copy name",
                   "From: a@x.org\r\nCc: " + QByteArray(kFirstWord) + "\r\n " + kSecondWord + " <ivan@x.org>",
                   [](const CEmail& m) { return m.CCList().value(0); },
                   QStringLiteral("\"") + kWhole + QStringLiteral("\" <ivan@x.org>")}),
    [](const ::testing::TestParamInfo<FoldedCase>& info) { return "case" + std::to_string(info.index); });

// The second Subject header holds raw bytes that are not valid UTF-8. The decoded first Subject
// must be shown by the parse, by a rebuild from the stored header text, and by CMessage.
TEST(HeaderDecodingTest, FirstOfTwoSubjectsIsShown)
{
    const QByteArray raw = "From: a@x.org\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nTo: b@x.org\r\n"
                           "Subject: \xC3\x28\xFE\xFF junk\r\n\r\nbody\r\n";
    const CEmail email(raw, nullptr);
    EXPECT_EQ(email.Subject(), QStringLiteral("Grüße"));
    CEmail rebuilt;
    rebuilt.SetMailHeader(email.MailHeader());
    rebuilt.GetHeaderInfo();
    EXPECT_EQ(rebuilt.Subject(), QStringLiteral("Grüße"));
    EXPECT_EQ(CMessage(raw).Subject(), QStringLiteral("Grüße"));
}

} // namespace

namespace {

// Streams the whole message into one buffer. A fatal ASSERT cannot be used in a function that
// returns a value, so a failed StreamStart is only recorded.
QByteArray rendered(CEmail& email)
{
    EXPECT_TRUE(email.StreamStart());
    QByteArray out;
    for (QByteArray piece = email.StreamOut(); !piece.isEmpty(); piece = email.StreamOut())
        out += piece;
    return out;
}

struct ThreadCase
{
    const char* name;
    QByteArray parentHeader;
    // Ids without angle brackets, in the order ReplyReferences must give them.
    QStringList expected;
};

void PrintTo(const ThreadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReplyReferencesTest : public ::testing::TestWithParam<ThreadCase>
{ };

TEST_P(ReplyReferencesTest, ParentsReferencesThenItsMessageId)
{
    const CMessage parent("From: a@x.org\r\n" + GetParam().parentHeader + "\r\n\r\n");
    EXPECT_EQ(parent.ReplyReferences(), GetParam().expected);
}

// A parent's References come first and its Message-ID last. Without References, a single
// In-Reply-To id is used, but several are dropped. A parent with none of these fields gives an
// empty list.
INSTANTIATE_TEST_SUITE_P(
    Parents, ReplyReferencesTest,
    ::testing::Values(ThreadCase{"first message", "Message-ID: <p@x.org>", {QStringLiteral("p@x.org")}},
                      ThreadCase{
                          "with references",
                          "Message-ID: <p@x.org>\r\nIn-Reply-To: <b@x.org>\r\nReferences: <a@x.org>\r\n <b@x.org>",
                          {QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("p@x.org")}},
                      ThreadCase{"a single in-reply-to without references",
                                 "Message-ID: <p@x.org>\r\nIn-Reply-To: <b@x.org>",
                                 {QStringLiteral("b@x.org"), QStringLiteral("p@x.org")}},
                      ThreadCase{"several in-reply-to without references",
                                 "Message-ID: <p@x.org>\r\nIn-Reply-To: <b@x.org> <c@x.org>",
                                 {QStringLiteral("p@x.org")}},
                      ThreadCase{"no message id", "References: <a@x.org>", {QStringLiteral("a@x.org")}},
                      ThreadCase{"nothing", "Subject: x", {}}),
    [](const ::testing::TestParamInfo<ThreadCase>& info) { return "case" + std::to_string(info.index); });

TEST(ThreadingTest, ThreadFieldsAreWrittenStoredAndReadBack)
{
    CEmail email;
    email.SetFromAddress(QStringLiteral("me@x.org"));
    email.SetDestList(QStringLiteral("ann@x.org"));
    email.SetInReplyTo(QStringLiteral("p@x.org"));
    email.SetReferences({QStringLiteral("a@x.org"), QStringLiteral("p@x.org")});
    // Writes the set fields into the header text, which the rebuilt copy then reads back through
    // GetHeaderInfo.
    email.SetHeaderInfo();
    CEmail rebuilt;
    rebuilt.SetMailHeader(email.MailHeader());
    rebuilt.GetHeaderInfo();
    EXPECT_EQ(rebuilt.InReplyTo(), QStringList{QStringLiteral("p@x.org")});
    EXPECT_EQ(rebuilt.References(), (QStringList{QStringLiteral("a@x.org"), QStringLiteral("p@x.org")}));

    // Each field must be written exactly once, with angle brackets added and the references
    // separated by a space.
    const QByteArray out = rendered(rebuilt);
    EXPECT_TRUE(out.contains("\r\nIn-Reply-To: <p@x.org>\r\n")) << out.constData();
    EXPECT_TRUE(out.contains("\r\nReferences: <a@x.org> <p@x.org>\r\n")) << out.constData();
    EXPECT_EQ(out.count("In-Reply-To:"), 1);
    EXPECT_EQ(out.count("References:"), 1);
}

// Neither threading header may appear, not even empty, when none was set.
TEST(ThreadingTest, AMessageWithoutThreadFieldsWritesNone)
{
    CEmail email;
    email.SetFromAddress(QStringLiteral("me@x.org"));
    const QByteArray out = rendered(email);
    EXPECT_FALSE(out.contains("In-Reply-To:"));
    EXPECT_FALSE(out.contains("References:"));
}

} // namespace
