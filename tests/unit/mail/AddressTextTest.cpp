/*
 * Checks the address-text helpers: splitting a typed list into single addresses, joining a list
 * back into text, and taking one address apart into its display name and mailbox. The last tests
 * check how CMessage uses these helpers when it reads a raw message and when its address fields
 * are assigned. A split list joined again must split back to the same list.
 */
#include "platform/mail/AddressText.h"
#include "platform/mail/CMessage.h"

#include <gtest/gtest.h>

namespace {

// One table row: a test name used as the gtest parameter name, the typed text, and the addresses
// expected from it.
struct SplitCase
{
    const char* name;
    const char* typed;
    QStringList expected;
};

class SplitAddressListTest : public ::testing::TestWithParam<SplitCase>
{ };

// The joined strings are compared first so a failure prints the lists readably. The second check
// then compares the lists themselves, which also catches separators that might appear inside an
// address.
TEST_P(SplitAddressListTest, SplitsIntoSingleAddresses)
{
    const SplitCase& c = GetParam();
    const QStringList split = SplitAddressList(QString::fromUtf8(c.typed));
    EXPECT_EQ(split.join(QStringLiteral(" | ")).toStdString(), c.expected.join(QStringLiteral(" | ")).toStdString());
    EXPECT_EQ(split, c.expected);
}

// From the cases: commas and semicolons separate addresses, except inside quotes, and an escaped
// quote does not end a quoted name. A trailing comment becomes a quoted display name, and a tab
// inside a name becomes a space. Line breaks, vertical tabs and other control characters end an
// address, even inside angle brackets, where the open address is closed. A domain outside ASCII
// becomes its xn-- form, while ASCII domains and local parts keep their case. Empty pieces are
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitAddressListTest,
    ::testing::Values(
        SplitCase{"QuotedComma",
                  "\"Smith, Ann\" <ann@x.org>; bob@y.org",
                  {QStringLiteral("\"Smith, Ann\" <ann@x.org>"), QStringLiteral("bob@y.org")}},
        SplitCase{"CommasAndSemicolons",
                  "a@x.org,b@y.org ; c@z.org",
                  {QStringLiteral("a@x.org"), QStringLiteral("b@y.org"), QStringLiteral("c@z.org")}},
        SplitCase{"EscapedQuoteInName",
                  "\"Ann \\\"the boss\\\", CEO\" <ann@x.org>, Bob <bob@y.org>",
                  {QStringLiteral("\"Ann \\\"the boss\\\", CEO\" <ann@x.org>"), QStringLiteral("Bob <bob@y.org>")}},
        SplitCase{"PlainNameNeedsNoQuotes", "Ann Smith <ann@x.org>", {QStringLiteral("Ann Smith <ann@x.org>")}},
        SplitCase{"NonAsciiName", "Jörg Müller <joerg@x.de>", {QStringLiteral("Jörg Müller <joerg@x.de>")}},
        SplitCase{"CommentWithComma",
                  "ann@x.org (Ann, at work), bob@y.org",
                  {QStringLiteral("\"Ann, at work\" <ann@x.org>"), QStringLiteral("bob@y.org")}},
        SplitCase{"VerticalTabSeparates", "c@x.org\vd@y.org", {QStringLiteral("c@x.org"), QStringLiteral("d@y.org")}},
        SplitCase{"LineBreakSeparates", "c@x.org\r\nd@y.org", {QStringLiteral("c@x.org"), QStringLiteral("d@y.org")}},
        SplitCase{"ControlInAngleBracketsSeparates",
                  "Ann <c@x.org\x01"
                  "d@y.org>",
                  {QStringLiteral("Ann <c@x.org>"), QStringLiteral("d@y.org")}},
        SplitCase{"DeleteAndC1Separate",
                  "c@x.org\x7f"
                  "d@y.org\xc2\x85"
                  "e@z.org",
                  {QStringLiteral("c@x.org"), QStringLiteral("d@y.org"), QStringLiteral("e@z.org")}},
        SplitCase{"DomainInUnicodeIsWrittenInAscii",
                  "Ann <ann@b\xc3\xbc"
                  "cher.example>",
                  {QStringLiteral("Ann <ann@xn--bcher-kva.example>")}},
        SplitCase{
            "AsciiFormOfADomainStays", "ann@xn--bcher-kva.example", {QStringLiteral("ann@xn--bcher-kva.example")}},
        SplitCase{
            "AsciiFormInCapitalsStays", "ann@XN--BCHER-KVA.Example", {QStringLiteral("ann@XN--BCHER-KVA.Example")}},
        SplitCase{"CaseOfAPlainAddressStays", "Ann.Smith@Example.ORG", {QStringLiteral("Ann.Smith@Example.ORG")}},
        SplitCase{"TabIsABlank", "Ann\tSmith <ann@x.org>", {QStringLiteral("Ann Smith <ann@x.org>")}},
        SplitCase{"EmptyPieces", " , ;; ,", {}}, SplitCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// AddressListText joins with ", ", keeps quoted names intact and splits back to the original list.
TEST(AddressTextTest, JoinedListSplitsBackTheSame)
{
    const QStringList list{QStringLiteral("\"Smith, Ann\" <ann@x.org>"), QStringLiteral("bob@y.org"),
                           QStringLiteral("\"O'Neil; Pat\" <pat@z.org>")};
    EXPECT_EQ(AddressListText(list),
              QStringLiteral("\"Smith, Ann\" <ann@x.org>, bob@y.org, \"O'Neil; Pat\" <pat@z.org>"));
    EXPECT_EQ(SplitAddressList(AddressListText(list)), list);
}

TEST(AddressTextTest, NameAndMailboxOfOneAddress)
{
    EXPECT_EQ(AddressName(QStringLiteral("\"Smith, Ann\" <ann@x.org>")), QStringLiteral("Smith, Ann"));
    EXPECT_EQ(AddressMailbox(QStringLiteral("\"Smith, Ann\" <ann@x.org>")), QStringLiteral("ann@x.org"));
    // An address without a display name gives an empty name and the whole text as its mailbox.
    EXPECT_EQ(AddressName(QStringLiteral("bob@y.org")), QString());
    EXPECT_EQ(AddressMailbox(QStringLiteral("bob@y.org")), QStringLiteral("bob@y.org"));
    // SplitAddress must agree with AddressName and AddressMailbox for every kind of input,
    // including text that is no address at all.
    for (const QString& single :
         {QStringLiteral("\"Smith, Ann\" <ann@x.org>"), QStringLiteral("bob@y.org"),
          QStringLiteral("Carl <carl@b\u00fccher.example>"), QStringLiteral("not an address")}) {
        QString name;
        QString mailbox;
        SplitAddress(single, &name, &mailbox);
        EXPECT_EQ(name, AddressName(single)) << single.toStdString();
        EXPECT_EQ(mailbox, AddressMailbox(single)) << single.toStdString();
    }
}

// Addresses read from a raw message are normalized the same way as typed ones.
TEST(AddressTextTest, ReceivedAddressesAreReadInAsciiForm)
{
    const QByteArray raw = "From: Ann <ann@b\xc3\xbc"
                           "cher.example>\r\nTo: Bob <bob@xn--bcher-kva.example>, Carl@Example.ORG\r\n"
                           "Subject: s\r\n\r\nText\r\n";
    const CMessage message(raw);
    // FromAddress gives only the mailbox, with its domain in ASCII form.
    EXPECT_EQ(message.FromAddress(), QStringLiteral("ann@xn--bcher-kva.example"));
    // DestList keeps display names, and an ASCII address keeps its capitals.
    EXPECT_EQ(message.DestList(),
              (QStringList{QStringLiteral("Bob <bob@xn--bcher-kva.example>"), QStringLiteral("Carl@Example.ORG")}));
}

TEST(AddressTextTest, MessageListsAreAssignedAsText)
{
    CMessage message;
    // A string assignment is split like typed text, here at the semicolon that lies outside the
    // quotes.
    message.SetDestList(QStringLiteral("\"Smith, Ann\" <ann@x.org>; bob@y.org"));
    message.SetCCList(QStringLiteral("carl@z.org"));
    // The list overload takes the addresses as given.
    message.SetBCCList(QStringList{QStringLiteral("dora@w.org"), QStringLiteral("Eve <eve@v.org>")});
    EXPECT_EQ(message.DestList().size(), 2);
    EXPECT_EQ(message.DestList().first(), QStringLiteral("\"Smith, Ann\" <ann@x.org>"));
    EXPECT_EQ(message.CCList(), QStringList{QStringLiteral("carl@z.org")});
    EXPECT_EQ(message.BCCList(), (QStringList{QStringLiteral("dora@w.org"), QStringLiteral("Eve <eve@v.org>")}));
}

TEST(AddressTextTest, FromSplitsIntoNameAndAddress)
{
    CMessage message;
    message.SetFrom(QStringLiteral("\"Smith, Ann\" <ann@x.org>"));
    EXPECT_EQ(message.FromName(), QStringLiteral("Smith, Ann"));
    EXPECT_EQ(message.FromAddress(), QStringLiteral("ann@x.org"));
    // From gives back the full address with its quoted name.
    EXPECT_EQ(message.From(), QStringLiteral("\"Smith, Ann\" <ann@x.org>"));
    message.SetFrom(QStringLiteral("bob@y.org"));
    // After a new SetFrom the previous name does not linger; with no display name, FromName falls
    // back to the mailbox.
    EXPECT_EQ(message.FromName(), QStringLiteral("bob@y.org")) << "without a name the address stands for it";
}

} // namespace
