/*
 * Parses raw received messages with CEmail and checks that text meant for the reader lands in the
 * plain body instead of counting as an attachment. Each BodyCase runs twice: once from the bytes
 * in memory, and once through CEmail::FromFile after the bytes are written to a temporary file.
 * Both paths must give the same body, attachment count, sender name and header line. Single-part
 * cases expect their CRLF line ends back as LF. The multipart case expects its first part without
 * the line end before the boundary.
 */
#include "platform/mail/CEmail.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Odd received messages: every word of text ends where a reader expects it.
struct BodyCase
{
    // Becomes the test name suffix through the name generator below and the printed case through
    // PrintTo. It therefore has to be unique and made only of letters, digits and underscores, as
    // gtest requires of test names.
    const char* name;
    QByteArray raw;
    QString body;     // the plain body
    int attachments;  // how many attachments
    QString fromName; // the sender's name as shown
    // Checked with contains, so any substring of MailHeader will do; the MIME-only case uses its
    // Content-Type line because it has no Subject.
    QString header;   // a line the stored header keeps
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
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
    EXPECT_TRUE(email.MailHeader().contains(c.header)) << email.MailHeader().toStdString();
}

TEST_P(ReceivedBodyTest, TextStaysInTheBodyOfAMessageFile)
{
    const BodyCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("message.eml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Comparing the written count with the input size stops the test on a short write, so FromFile
    // is not handed a cut message.
    ASSERT_EQ(file.write(c.raw), c.raw.size());
    // Closing flushes the bytes before FromFile opens the file by its name.
    file.close();
    const std::optional<CEmail> email = CEmail::FromFile(file.fileName(), nullptr);
    ASSERT_TRUE(email.has_value());
    EXPECT_EQ(email->Body(), c.body) << email->Body().toStdString();
    EXPECT_EQ(email->AttachmentCount(), c.attachments);
    EXPECT_EQ(email->FromName(), c.fromName) << email->MailHeader().toStdString();
    EXPECT_TRUE(email->MailHeader().contains(c.header)) << email->MailHeader().toStdString();
}

// Each case expects body text and no attachment for: an inline text part with a filename, a text
// part whose Content-Type carries a name, a bare text type, and a header running straight into
// body lines. In the multipart case, the second text part with a filename counts as one attachment
// and the first gives the body. A header of MIME fields only yields an empty FromName. A From with
// empty angle brackets keeps its display name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedBodyTest,
    ::testing::Values(
        BodyCase{"InlineTextWithFileName",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
                 "Content-Disposition: inline; filename=\"note.txt\"\r\n\r\nthe words\r\n",
                 QStringLiteral("the words\n"), 0, QStringLiteral("Ann"), QStringLiteral("Subject: s")},
        BodyCase{"TextNamedInItsType",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: text/plain; name=\"note.txt\"\r\n\r\nthe words\r\n",
                 QStringLiteral("the words\n"), 0, QStringLiteral("Ann"), QStringLiteral("Subject: s")},
        BodyCase{"TextWithoutSubtype",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text\r\n\r\nthe words\r\n",
                 QStringLiteral("the words\n"), 0, QStringLiteral("Ann"), QStringLiteral("Subject: s")},
        BodyCase{"AttachedTextStaysAnAttachment",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                 "--b\r\nContent-Type: text/plain\r\nContent-Disposition: inline; filename=\"n.txt\"\r\n\r\nmore\r\n"
                 "--b--\r\n",
                 QStringLiteral("body"), 1, QStringLiteral("Ann"), QStringLiteral("Subject: s")},
        BodyCase{"HeaderOfMimeFieldsOnly", "Content-Type: text/plain\r\n\r\nhello\r\n", QStringLiteral("hello\n"), 0,
                 QString(), QStringLiteral("Content-Type: text/plain")},
        BodyCase{"NoBlankLineAfterTheHeader",
                 "From: Ann <ann@x.org>\r\nSubject: s\r\nthe first line\r\nthe second line\r\n",
                 QStringLiteral("the first line\nthe second line\n"), 0, QStringLiteral("Ann"),
                 QStringLiteral("Subject: s")},
        BodyCase{"SenderWithEmptyAddress", "From: MAILER DAEMON <>\r\nSubject: s\r\n\r\nthe words\r\n",
                 QStringLiteral("the words\n"), 0, QStringLiteral("MAILER DAEMON"), QStringLiteral("Subject: s")}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

} // namespace
