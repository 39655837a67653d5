/*
 * Builds a two-part message whose second part carries known bytes in a given transfer encoding,
 * parses it with CEmail, saves that attachment to a temporary folder and compares the saved file
 * with the bytes. One test runs a table of base64 layouts: long and short lines, stray characters,
 * blanks, blank lines, padding and an empty part. The other feeds one uuencoded text under three
 * encoding names.
 */
#include "platform/mail/CEmail.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Deterministic pseudo-random bytes from a linear congruential step seeded with 7. Each call with
// the same size gives the same data, so an expected value can be rebuilt, as bytes(3001) is twice
// below.
QByteArray bytes(qsizetype size)
{
    // Uninitialized is enough because the loop overwrites every byte.
    QByteArray data(size, Qt::Uninitialized);
    quint32 state = 7;
    for (char& byte : data) {
        state = state * 1103515245u + 12345u;
        // The cast keeps bits 16 to 23 of the state.
        byte = static_cast<char>(state >> 16);
    }
    return data;
}

// The base64 text of data in lines of width characters, each ended by lineEnd.
QByteArray lines(const QByteArray& data, qsizetype width, const QByteArray& lineEnd)
{
    // Empty data gives an empty result, since the loop never runs. 3000 bytes give 4000
    // characters, so width 76 makes 53 lines, the last one of 48 characters.
    const QByteArray text = data.toBase64();
    QByteArray result;
    for (qsizetype at = 0; at < text.size(); at += width)
        result += text.mid(at, width) + lineEnd;
    return result;
}

// The attachment is the second part. The encoded text goes in verbatim between its headers and the
// closing boundary, so each shape reaches the parser exactly as given.
QByteArray message(const QByteArray& encoded, const QByteArray& encoding = "base64")
{
    return "From: a@x.org\r\nSubject: shapes\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nText.\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: " +
           encoding +
           "\r\n"
           "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
           encoded + "\r\n--b--\r\n";
}

// Reads back the file at the path SaveAs returned. If that file cannot be opened, the result is
// "not saved", which no expected value equals. The folder is removed only after readAll, when it
// goes out of scope.
QByteArray attachment(const CEmail& email)
{
    QTemporaryDir folder;
    const QString path = email.SaveAs(folder.path(), QStringLiteral("data.bin"), 1);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("not saved");
}

struct Shape
{
    const char* name;
    QByteArray encoded;
    QByteArray decoded;
};

// Base64 attachments in every shape senders give them decode to the bytes they encode.
TEST(PartContentTest, EveryShapeOfBase64DecodesToItsBytes)
{
    const QByteArray data = bytes(200000);
    const QByteArray small = bytes(3000);
    // Lines of 6 digits: the groups of four run over the line ends.
    const QByteArray split = lines(small, 6, "\r\n");
    // A stray character inside the text is skipped.
    QByteArray stray = lines(small, 76, "\r\n");
    // With CRLF, each line takes 78 characters, and 12 × 78 = 936, so position 1000 falls inside
    // the text of the thirteenth line.
    stray.insert(1000, '*');
    QByteArray blanks = lines(small, 76, "\r\n");
    blanks.insert(500, "  ");
    // 3000 bytes fill whole groups of three, so only the 3001-byte case ends in padding. The
    // "empty" case expects an empty saved file.
    const Shape shapes[] = {
        {"CRLF lines", lines(data, 76, "\r\n"), data},
        {"LF lines", lines(data, 76, "\n"), data},
        {"one long line", data.toBase64(), data},
        {"lines of 4096", lines(data, 4096, "\r\n"), data},
        {"lines of 8192", lines(data, 8192, "\r\n"), data},
        {"groups over line ends", split, small},
        {"a stray character", stray, small},
        {"blanks in a line", blanks, small},
        {"no line end after the last line", lines(small, 76, "\r\n").chopped(2), small},
        {"padding at the end", lines(bytes(3001), 76, "\r\n"), bytes(3001)},
        {"blank lines", "\r\n\r\n" + lines(small, 76, "\r\n\r\n"), small},
        {"empty", "", ""},
    };
    for (const Shape& s : shapes) {
        const CEmail email(message(s.encoded), nullptr);
        // ASSERT ends the whole test at the first shape whose part is not seen as an attachment,
        // because the later checks would read nothing.
        ASSERT_EQ(email.AttachmentCount(), 1) << s.name;
        const QByteArray got = attachment(email);
        EXPECT_EQ(got.size(), s.decoded.size()) << s.name;
        EXPECT_TRUE(got == s.decoded) << s.name;
        EXPECT_FALSE(email.Body().contains(QStringLiteral("Damaged"))) << s.name;
    }
}

TEST(PartContentTest, UuencodedContentDecodesToItsBytes)
{
    // "Hello, world!\n" and a second line, as uuencode writes them after its begin line.
    const QByteArray encoded = "begin 644 hello.txt\r\n"
                               ".2&5L;&\\L('=O<FQD(0H`\r\n"
                               "%;6]R90H`\r\n"
                               "`\r\n"
                               "end\r\n";
    // Each name is given as the part's Content-Transfer-Encoding, and each must yield the same two
    // lines.
    for (const QByteArray& encoding : {QByteArray("x-uuencode"), QByteArray("uuencode"), QByteArray("x-uue")}) {
        const CEmail email(message(encoded, encoding), nullptr);
        ASSERT_EQ(email.AttachmentCount(), 1) << encoding.constData();
        EXPECT_EQ(attachment(email), QByteArray("Hello, world!\nmore\n")) << encoding.constData();
    }
}

} // namespace
