/*
 * Checks that a file attached to a composed message reaches a mail reader intact after it passes
 * through the store and the streamed output. The test writes each WireCase's bytes to a file and
 * attaches it, saves the attachments and copies the attachment info into a second message, as a
 * queued copy. It then streams that copy out and hands the raw message to a Python script. The
 * script's JSON answer must show no defects, exactly one attachment, and the expected name, type,
 * charset and bytes.
 */
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CStorage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// A mail reader's view of a message: Python's e-mail package with its default policy, the
// defects it finds anywhere, and each attachment's name, type, charset, bytes and text.
const char* const kReader = R"(
import email, json, sys
from email import policy
message = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
defects, parts = [], []
for part in message.walk():
    defects += [type(d).__name__ for d in part.defects]
    for name in ('Content-Type', 'Content-Disposition'):
        if part[name] is not None:
            defects += [type(d).__name__ for d in part[name].defects]
    if part.get_content_disposition() == 'attachment':
        text = part.get_content() if part.get_content_maintype() == 'text' else ''
        parts.append({'name': part.get_filename(), 'type': part.get_content_type(),
                      'charset': part.get_content_charset() or '', 'bytes': part.get_payload(decode=True).hex(),
                      'text': text})
print(json.dumps({'defects': defects, 'parts': parts}))
)";

struct WireCase
{
    // Used as the gtest case name by the generator below, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Name the file is written under, and also the name the reader must report for the attachment.
    QString fileName;
    // Raw bytes of the file, compared with the reader's transfer-decoded payload.
    QByteArray content;
    QString type;    // as the reader sees it
    QString charset; // empty: none
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const WireCase& c, std::ostream* out)
{
    *out << c.name;
}

class AttachmentWireTest : public TestEnvironment, public ::testing::WithParamInterface<WireCase>
{
protected:
    // Writes the message to a temporary .eml file, runs the reader script on it with python3 and
    // returns the parsed JSON. A run longer than 60 seconds or a nonzero exit fails the test and
    // shows the script's stderr. Output that does not parse gives an empty object, and its missing
    // parts array then fails the count check in the caller.
    QJsonObject readerView(const QByteArray& message)
    {
        const QString path = tempPath(QStringLiteral("sent.eml"));
        writeTextFile(path, message);
        QProcess reader;
        reader.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
        EXPECT_TRUE(reader.waitForFinished(60000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    }
};

// The file is attached, kept in the store and read back as the Outbox does, then sent.
TEST_P(AttachmentWireTest, ReaderSeesTheFileAsAttached)
{
    const WireCase& c = GetParam();
    const QString userFile = tempPath(c.fileName);
    writeTextFile(userFile, c.content);
    CStorage storage(dataDir() + QStringLiteral("/store"));
    CEmail composed = storage.CreateNewEMail();
    composed.SetFrom(QStringLiteral("a@x.org"));
    composed.SetBody(QStringLiteral("see attached"));
    ASSERT_TRUE(composed.AddAttachment(userFile));
    ASSERT_TRUE(storage.SaveAttachments(composed, false));
    // This message only receives the attachment info, so the attachments that are sent come from
    // the stored files and not from the composed message.
    CEmail queued = storage.CreateNewEMail();
    queued.SetFrom(QStringLiteral("a@x.org"));
    queued.SetBody(QStringLiteral("see attached"));
    queued.SetAttachmentInfo(composed.AttachmentInfo());

    ASSERT_TRUE(queued.StreamStart());
    QByteArray sent;
    // StreamOut hands back the message piece by piece; an empty piece ends the loop.
    for (QByteArray piece = queued.StreamOut(); !piece.isEmpty(); piece = queued.StreamOut())
        sent += piece;

    const QJsonObject view = readerView(sent);
    EXPECT_EQ(view.value(QStringLiteral("defects")).toArray().size(), 0) << sent.toStdString();
    const QJsonArray parts = view.value(QStringLiteral("parts")).toArray();
    ASSERT_EQ(parts.size(), 1) << sent.toStdString();
    const QJsonObject part = parts.at(0).toObject();
    EXPECT_EQ(part.value(QStringLiteral("name")).toString(), c.fileName);
    EXPECT_EQ(part.value(QStringLiteral("type")).toString(), c.type);
    EXPECT_EQ(part.value(QStringLiteral("charset")).toString(), c.charset);
    // The reader reports the payload as hex, and decoding it back allows an exact byte comparison,
    // so both the CR LF and the bare LF in AsciiText must survive.
    EXPECT_EQ(QByteArray::fromHex(part.value(QStringLiteral("bytes")).toString().toLatin1()), c.content);
    // Decoded text is compared only for text types; for other types the script returns an empty
    // string.
    if (c.type.startsWith(QStringLiteral("text/"))) {
        EXPECT_EQ(part.value(QStringLiteral("text")).toString(), QString::fromUtf8(c.content));
    }
}

// TextNotUtf8 expects a .txt file whose bytes are not valid UTF-8 to arrive as
// application/octet-stream with no charset, while valid text, even pure ASCII, arrives as
// text/plain with utf-8. LongGreekName has a 105-character name, and FourByteCharacters has 30
// four-byte UTF-8 characters before .bin; both names must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Files, AttachmentWireTest,
    ::testing::Values(WireCase{"Utf8Text", QStringLiteral("notes.txt"),
                               "Gr\xc3\xbc\xc3\x9f"
                               "e, \xce\xba\xcf\x8c\xcf\x83\xce\xbc\xce\xb5\n",
                               QStringLiteral("text/plain"), QStringLiteral("utf-8")},
                      WireCase{"AsciiText", QStringLiteral("plain.txt"), "just ascii\r\nlines\n",
                               QStringLiteral("text/plain"), QStringLiteral("utf-8")},
                      WireCase{"TextNotUtf8", QStringLiteral("latin.txt"), "caf\xe9 cr\xe8me\n",
                               QStringLiteral("application/octet-stream"), QString()},
                      WireCase{"LongGreekName", QString(100, QChar(0x03b1)) + QStringLiteral("\u03b2.txt"), "text\n",
                               QStringLiteral("text/plain"), QStringLiteral("utf-8")},
                      WireCase{"FourByteCharacters",
                               QString::fromUtf8("\xf0\x9f\x98\x80").repeated(30) + QStringLiteral(".bin"),
                               QByteArray("\x00\x01\x02", 3), QStringLiteral("application/octet-stream"), QString()}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

} // namespace
