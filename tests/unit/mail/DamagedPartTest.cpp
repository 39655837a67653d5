/*
 * Checks how a message treats an attachment whose transfer encoding breaks off before its end.
 * withPart wraps an encoded big.bin after a text part, and each Case gives the byte count that
 * decoding should keep and whether the body must carry kNote. The cases are parsed once from
 * memory and once from a file with a store, where the kept size is also checked on disk. A last
 * test covers a damaged text body in a multipart/alternative message.
 */
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CStorage.h"

#include <QFileInfo>

#include <optional>
#include <vector>

namespace {

QByteArray withPart(const QByteArray& encoding, const QByteArray& encoded)
{
    return "From: a@x.org\r\nSubject: damaged\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nThe text.\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: " +
           encoding + "\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n\r\n" + encoded + "\r\n--b--\r\n";
}

// Text the body must contain for a damaged big.bin and must lack otherwise.
const QString kNote = QStringLiteral("Damaged: big.bin could not be decoded to the end");

struct Case
{
    const char* name;
    QByteArray encoding;
    QByteArray encoded;
    // Bytes the attachment is expected to keep after decoding stops.
    qint64 keptSize;
    bool noted;
};

std::vector<Case> cases()
{
    // 3000 bytes are a whole number of base64 groups, so this text has no padding.
    const QByteArray whole = QByteArray(3000, 'x').toBase64();
    // Worked sizes: with padding in the middle, decoding stops after the first group's 2 bytes.
    // The cut at a line end keeps 400 characters, which are 100 groups or 300 bytes, plus the one
    // byte of a group with two padding characters, 301 in all. In "abc=3Ddef=4", decoding keeps
    // abc, one escaped byte and def, 7 in all, then breaks on the incomplete escape. In "caf=C3=A9
    // =3D ok", each =XX is one byte, 10 in all.
    return {
        {"base64 whole", "base64", whole, 3000, false},
        {"base64 ending in padding", "base64", QByteArray("ABCDEFG").toBase64(), 7, false},
        {"base64 with padding in the middle", "base64", QByteArray("AB").toBase64() + whole, 2, true},
        {"base64 cut after padding at a line end", "base64", whole.left(400) + "QQ==\r\n" + whole.mid(400), 301, true},
        {"quoted-printable whole", "quoted-printable", "caf=C3=A9 =3D ok", 10, false},
        {"quoted-printable ending in a soft break", "quoted-printable", "abc=", 3, false},
        {"quoted-printable cut in an escape", "quoted-printable", "abc=3Ddef=4", 7, true},
    };
}

class DamagedPartFileTest : public TestEnvironment
{ };

} // namespace

// An attachment that does not decode to its end is kept as far as it decodes, and the
// message says so; a whole one gets no note.
TEST(DamagedPartTest, AttachmentCutByItsEncodingIsKeptAndNoted)
{
    for (const Case& c : cases()) {
        const CEmail email(withPart(c.encoding, c.encoded), nullptr);
        ASSERT_EQ(email.AttachmentCount(), 1) << c.name;
        EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachSize).toLongLong(), c.keptSize) << c.name;
        EXPECT_TRUE(email.Body().startsWith(QStringLiteral("The text."))) << c.name;
        EXPECT_EQ(email.Body().contains(kNote), c.noted) << c.name << ": " << email.Body().toStdString();
    }
}

// The same for a message read from a file, whose attachments go to their store files as they
// are decoded.
TEST_F(DamagedPartFileTest, AttachmentCutByItsEncodingIsStoredAsFarAsItDecodesAndNoted)
{
    CStorage storage(dataDir() + QStringLiteral("/store"));
    const QString path = dataDir() + QStringLiteral("/message.eml");
    // The same file path is rewritten for each case, while the attachments of all cases go into
    // one store.
    for (const Case& c : cases()) {
        writeTextFile(path, withPart(c.encoding, c.encoded));
        std::optional<CEmail> email = CEmail::FromFile(path, &storage);
        ASSERT_TRUE(email.has_value()) << c.name;
        ASSERT_EQ(email->AttachmentCount(), 1) << c.name;
        ASSERT_TRUE(storage.SaveAttachments(*email, false)) << c.name;
        EXPECT_EQ(email->GetAttachmentInfo(1, CEmail::AttachSize).toLongLong(), c.keptSize) << c.name;
        // The store file on disk must be exactly as long as the part that was decoded.
        EXPECT_EQ(QFileInfo(email->GetAttachmentInfo(1, CEmail::AttachPath).toString()).size(), c.keptSize) << c.name;
        EXPECT_EQ(email->Body().contains(kNote), c.noted) << c.name << ": " << email->Body().toStdString();
    }
}

// The plain part's base64 has padding after its first group, so decoding of that part stops there.
// The note about the damaged text must also appear in the HTML body, even though the HTML part is
// whole.
TEST(DamagedPartTest, CutTextBodiesAreNotedInBothBodies)
{
    const QByteArray raw = "From: a@x.org\r\nSubject: damaged\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                           QByteArray("Hi").toBase64() + QByteArray("Rest of the text").toBase64() +
                           "\r\n--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                           QByteArray("<p>Hi all</p>").toBase64() + "\r\n--b--\r\n";
    const CEmail email(raw, nullptr);
    EXPECT_TRUE(email.Body().startsWith(QStringLiteral("Hi\n"))) << email.Body().toStdString();
    const QString note = QStringLiteral("Damaged: the message text could not be decoded to the end");
    EXPECT_TRUE(email.Body().contains(note)) << email.Body().toStdString();
    EXPECT_TRUE(email.BodyHtml().startsWith(QStringLiteral("<p>Hi all</p>")));
    EXPECT_TRUE(email.BodyHtml().contains(note)) << email.BodyHtml().toStdString();
}
