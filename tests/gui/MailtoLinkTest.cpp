/*
 * Tests MailtoLink::Parse and IsMailtoLink. Each LinkCase in a table becomes one parameterised
 * test, named by its name field. Each case gives the link and its expected To, CC and BCC lists,
 * subject and body. The cases cover percent decoding and UTF-8, scheme and field names in any
 * case, and unknown or unwanted fields being dropped. They also cover line breaks kept only in the
 * body, control characters splitting addresses, and the first subject and body winning. A separate
 * test checks texts that must not count as links.
 */
#include "mainwindow/MailtoLink.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase
{
    const char* name;
    QString link;
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins with " | " so a failing comparison shows every entry, and an address holding a comma or
// space is not mistaken for two.
std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

class MailtoLinkTest : public ::testing::TestWithParam<LinkCase>
{ };

TEST_P(MailtoLinkTest, FillsTheFieldsOfANewMessage)
{
    const LinkCase& c = GetParam();
    const std::optional<MailtoLink> link = MailtoLink::Parse(c.link);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(joined(link->To()), joined(c.to));
    // The count is checked as well, because joining would make {"a | b"} and {"a", "b"} look the
    // same.
    EXPECT_EQ(link->To().size(), c.to.size());
    EXPECT_EQ(joined(link->CC()), joined(c.cc));
    EXPECT_EQ(joined(link->BCC()), joined(c.bcc));
    EXPECT_EQ(link->Subject().toStdString(), c.subject.toStdString());
    EXPECT_EQ(link->Body().toStdString(), c.body.toStdString());
}

// ToInTheQueryFollowsThePath expects the path address first, then each to= value in order, giving
// Ann, Bob, Cy. OnlyToInTheQuery shows an empty path adds nothing.
const QString Ann = QStringLiteral("ann@example.org");
const QString Bob = QStringLiteral("bob@example.org");
const QString Cy = QStringLiteral("cy@example.org");

// In EncodedCommaIsNoSeparator, %2C becomes a comma only after addresses are split, so one address
// results. In BodyWithLineBreaks, each CRLF, each lone LF and the trailing lone CR becomes one
// newline. A subject CRLF and an address LF each become a single space, so no new line can start
// there. In contrast, %0B, %1F, %7F and %C2%85 split addresses apart. PlusStaysPlus shows '+' is
// not read as a space. The lambda names each test after its case, so names must be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Links, MailtoLinkTest,
    ::testing::Values(
        LinkCase{"OneAddress", QStringLiteral("mailto:ann@example.org"), {Ann}, {}, {}, {}, {}},
        LinkCase{"Empty", QStringLiteral("mailto:"), {}, {}, {}, {}, {}},
        LinkCase{"SeveralAddresses",
                 QStringLiteral(
                     "mailto:ann@example.org,%20bob@example.org?cc=cy@example.org,dee@example.org&bcc=eve@example.org"),
                 {Ann, Bob},
                 {Cy, QStringLiteral("dee@example.org")},
                 {QStringLiteral("eve@example.org")},
                 {},
                 {}},
        LinkCase{"ToInTheQueryFollowsThePath",
                 QStringLiteral("mailto:ann@example.org?to=bob@example.org&to=cy@example.org"),
                 {Ann, Bob, Cy},
                 {},
                 {},
                 {},
                 {}},
        LinkCase{"OnlyToInTheQuery", QStringLiteral("mailto:?to=bob@example.org"), {Bob}, {}, {}, {}, {}},
        LinkCase{
            "EncodedCharactersAndUtf8",
            QStringLiteral(
                "mailto:%22Ann%20Smith%22%20%3Cann@example.org%3E?subject=Caf%C3%A9%20%26%20cr%C3%A8me%20%E2%82%AC"),
            {QStringLiteral("\"Ann Smith\" <ann@example.org>")},
            {},
            {},
            QStringLiteral("Café & crème €"),
            {}},
        LinkCase{"EncodedCommaIsNoSeparator",
                 QStringLiteral("mailto:%22Smith%2C%20Ann%22%20%3Cann@example.org%3E"),
                 {QStringLiteral("\"Smith, Ann\" <ann@example.org>")},
                 {},
                 {},
                 {},
                 {}},
        LinkCase{"EncodedSignsInAValueAreText",
                 QStringLiteral("mailto:ann@example.org?body=a%3Db%26c%3Fd"),
                 {Ann},
                 {},
                 {},
                 {},
                 QStringLiteral("a=b&c?d")},
        LinkCase{"PlusStaysPlus",
                 QStringLiteral("mailto:ann+lists@example.org?subject=1+1"),
                 {QStringLiteral("ann+lists@example.org")},
                 {},
                 {},
                 QStringLiteral("1+1"),
                 {}},
        LinkCase{"BodyWithLineBreaks",
                 QStringLiteral("mailto:ann@example.org?body=Line%201%0D%0ALine%202%0D%0A%0D%0A--%20%0Ame%0D"),
                 {Ann},
                 {},
                 {},
                 {},
                 QStringLiteral("Line 1\nLine 2\n\n-- \nme\n")},
        LinkCase{"SchemeAndFieldNamesInAnyCase",
                 QStringLiteral("MailTo:ann@example.org?SUBJECT=Up&Cc=bob@example.org"),
                 {Ann},
                 {Bob},
                 {},
                 QStringLiteral("Up"),
                 {}},
        LinkCase{
            "UnknownFieldsIgnored",
            QStringLiteral("mailto:ann@example.org?X-Mailer=evil&in-reply-to=%3Cx@example.org%3E&novalue&subject=Hi"),
            {Ann},
            {},
            {},
            QStringLiteral("Hi"),
            {}},
        LinkCase{
            "HostileFieldsIgnored",
            QStringLiteral("mailto:ann@example.org?attach=/etc/passwd&attachment=%2Fetc%2Fshadow&from=boss@example.org"
                           "&reply-to=eve@example.org&sender=boss@example.org&body=hi"),
            {Ann},
            {},
            {},
            {},
            QStringLiteral("hi")},
        LinkCase{"NoHeaderSmuggledThroughTheSubject",
                 QStringLiteral("mailto:ann@example.org?subject=Hi%0D%0ABcc:%20eve@example.org"),
                 {Ann},
                 {},
                 {},
                 QStringLiteral("Hi Bcc: eve@example.org"),
                 {}},
        LinkCase{"AnAddressStaysOnOneLine",
                 QStringLiteral("mailto:ann@example.org%0ABcc:eve@example.org"),
                 {QStringLiteral("ann@example.org Bcc:eve@example.org")},
                 {},
                 {},
                 {},
                 {}},
        LinkCase{"AControlCharacterSeparatesAddresses",
                 QStringLiteral("mailto:c@x.org%0Bd@y.org?cc=e@z.org%1Ff@z.org&bcc=g@z.org%7F%C2%85h@z.org"),
                 {QStringLiteral("c@x.org"), QStringLiteral("d@y.org")},
                 {QStringLiteral("e@z.org"), QStringLiteral("f@z.org")},
                 {QStringLiteral("g@z.org"), QStringLiteral("h@z.org")},
                 {},
                 {}},
        LinkCase{"TheFirstSubjectAndBodyCount",
                 QStringLiteral("mailto:?subject=One&body=First&subject=Two&body=Second"),
                 {},
                 {},
                 {},
                 QStringLiteral("One"),
                 QStringLiteral("First")}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Each text is checked with both functions, so IsMailtoLink and Parse must agree on rejecting it.
// The texts include mailto: not at the start, the bare word without a colon, a plain address and
// an empty string.
TEST(MailtoLinkParse, OtherTextsAreNoLinks)
{
    for (const QString& text : {QStringLiteral("http://example.org/?mailto:ann@example.org"), QStringLiteral("mailto"),
                                QStringLiteral("/home/ann/mailto:x"), QStringLiteral("ann@example.org"), QString()}) {
        EXPECT_FALSE(MailtoLink::IsMailtoLink(text)) << text.toStdString();
        EXPECT_FALSE(MailtoLink::Parse(text).has_value()) << text.toStdString();
    }
}

} // namespace
