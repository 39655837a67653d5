#include "platform/mail/CEmail.h"

#include <gtest/gtest.h>

namespace {

// Odd received messages: every word of text ends where a reader expects it.
struct BodyCase
{
    const char* name;
    QByteArray raw;
    QString body;     // the plain body
    int attachments;  // how many attachments
    QString fromName; // the sender's name as shown
};

void PrintTo(const BodyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReceivedBodyTest : public ::testing::TestWithParam<BodyCase>
{ };

TEST_P(ReceivedBodyTest, TextStaysInTheBody)
{
    const BodyCase& c = GetParam();
    const CEmail email(c.raw, nullptr);
    EXPECT_EQ(email.Body(), c.body) << email.Body().toStdString();
    EXPECT_EQ(email.AttachmentCount(), c.attachments);
    EXPECT_EQ(email.FromName(), c.fromName) << email.MailHeader().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedBodyTest,
    ::testing::Values(
        BodyCase{"InlineTextWithFileName",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
                 "Content-Disposition: inline; filename=\"note.txt\"\r\n\r\nthe words\r\n",
                 QStringLiteral("the words\n"), 0, QStringLiteral("Ann")},
        BodyCase{"TextNamedInItsType",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: text/plain; name=\"note.txt\"\r\n\r\nthe words\r\n",
                 QStringLiteral("the words\n"), 0, QStringLiteral("Ann")},
        BodyCase{"TextWithoutSubtype",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text\r\n\r\nthe words\r\n",
                 QStringLiteral("the words\n"), 0, QStringLiteral("Ann")},
        BodyCase{"AttachedTextStaysAnAttachment",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                 "--b\r\nContent-Type: text/plain\r\nContent-Disposition: inline; filename=\"n.txt\"\r\n\r\nmore\r\n"
                 "--b--\r\n",
                 QStringLiteral("body"), 1, QStringLiteral("Ann")}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

} // namespace
