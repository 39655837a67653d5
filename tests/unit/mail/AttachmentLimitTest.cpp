/*
 * Builds multipart messages with many attachments and checks how CEmail bounds what one message
 * may create. At most 1000 attachments are kept, and their disk use stays within twice the raw
 * message size plus 1 MiB. The body keeps its text and gains a "Not stored" line counting the
 * dropped parts. The first dropped part is p(kept + 1).bin, so parts are dropped from the end.
 */
#include "platform/mail/CEmail.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// A message with a text body and parts attachments, each of partSize bytes.
QByteArray manyParts(int parts, int partSize)
{
    // The boundary "b" never occurs in the text or in the base64 content, which uses no "-"
    // character.
    QByteArray raw = "From: a@x.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                     "--b\r\nContent-Type: text/plain\r\n\r\nThe text.\r\n";
    // partSize bytes of 'x' grow by base64 to 4 * ceil(partSize / 3) characters, e.g. 2048 bytes
    // give 2732.
    const QByteArray content = QByteArray(partSize, 'x').toBase64();
    // Parts are numbered from 1, giving the names p1.bin, p2.bin and so on.
    for (int n = 1; n <= parts; ++n) {
        raw += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"p" +
               QByteArray::number(n) + ".bin\"\r\n\r\n" + content + "\r\n";
    }
    return raw + "--b--\r\n";
}

// Bytes the attachments take on disk: each file at least one block of 4 KiB.
qint64 diskBytes(const CEmail& email)
{
    qint64 total = 0;
    for (int n = 1; n <= email.AttachmentCount(); ++n) {
        const qint64 size = email.GetAttachmentInfo(n, CEmail::AttachSize).toLongLong();
        // Rounds each size up to whole 4096-byte blocks with a minimum of one block: size 1 or 0
        // gives 4096, and 5000 gives 8192.
        total += std::max<qint64>(1, (size + 4095) / 4096) * 4096;
    }
    return total;
}

struct LimitCase
{
    const char* name;
    int parts;
    int partSize;
    // The expected count of attachments kept; -1 means only "some but not all" is checked.
    int expectedKept; // -1: fewer than parts, decided by the bytes on disk
};

// Prints only the case name, so gtest reports show it instead of a byte dump of the struct.
void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.name;
}

class AttachmentLimitTest : public ::testing::TestWithParam<LimitCase>
{ };

TEST_P(AttachmentLimitTest, OneMessageCreatesABoundedNumberOfFiles)
{
    const LimitCase& c = GetParam();
    const QByteArray raw = manyParts(c.parts, c.partSize);
    const CEmail email(raw, nullptr);
    EXPECT_TRUE(email.Body().startsWith(QStringLiteral("The text."))) << c.name;
    if (c.expectedKept >= 0) {
        EXPECT_EQ(email.AttachmentCount(), c.expectedKept) << c.name;
    } else {
        EXPECT_GT(email.AttachmentCount(), 0) << c.name;
        EXPECT_LT(email.AttachmentCount(), c.parts) << c.name;
    }
    EXPECT_LE(email.AttachmentCount(), 1000);
    // The disk bound that decides the third case, computed with diskBytes' per-file block
    // rounding.
    EXPECT_LE(diskBytes(email), 2 * raw.size() + 1024 * 1024) << c.name;
    const int dropped = c.parts - email.AttachmentCount();
    if (dropped == 0) {
        EXPECT_FALSE(email.Body().contains(QStringLiteral("not stored"))) << c.name;
        return;
    }
    // The leading \n requires the note to start on a new line. With 1200 parts and 1000 kept it
    // reads "Not stored: 200 of the 1200 attachments of this message (".
    const QRegularExpression line(
        QStringLiteral("\\nNot stored: %1 of the %2 attachments of this message \\(").arg(dropped).arg(c.parts));
    EXPECT_TRUE(line.match(email.Body()).hasMatch()) << c.name << "\n" << email.Body().right(400).toStdString();
    // The first dropped part must be named in the note.
    EXPECT_TRUE(email.Body().contains(QStringLiteral("p%1.bin").arg(email.AttachmentCount() + 1))) << c.name;
}

// In the last case, 600 one-block files need 2,457,600 bytes. The message itself is under 100 KB,
// so twice its size plus 1 MiB is far less, and only part of the files can be kept.
INSTANTIATE_TEST_SUITE_P(Messages, AttachmentLimitTest,
                         ::testing::Values(LimitCase{"a few parts", 3, 10, 3},
                                           LimitCase{"more parts than files allowed", 1200, 2048, 1000},
                                           LimitCase{"tiny parts costing more disk than the message", 600, 1, -1}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             // Parameter names come from the index because the case names contain
                             // spaces, which gtest does not accept there.
                             return "case" + std::to_string(info.index);
                         });

TEST(AttachmentLimitTest, AnHtmlMessageShowsTheLineInItsHtmlToo)
{
    QByteArray raw = manyParts(1001, 2048);
    // Swaps the plain text part for an HTML one, so the note must appear in BodyHtml as well.
    raw.replace("Content-Type: text/plain\r\n\r\nThe text.", "Content-Type: text/html\r\n\r\n<p>The text.</p>");
    const CEmail email(raw, nullptr);
    EXPECT_EQ(email.AttachmentCount(), 1000);
    EXPECT_TRUE(email.BodyHtml().contains(QStringLiteral("Not stored: 1 of the 1001 attachments of this message")))
        << email.BodyHtml().right(300).toStdString();
}

} // namespace
