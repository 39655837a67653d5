/*
 * Checks that parsing gives the same result while a second thread parses at the same time. Each
 * test first parses three sample messages on one thread to record what a reader sees of them. It
 * then repeats the same parses kRounds times on the main thread and on one extra thread at once,
 * counting per thread how often a result differs. The second test reads the messages from files
 * through one shared CStorage, which decodes attachments into store files, and at the end expects
 * the store folder to hold nothing.
 */
#include "platform/mail/CEmail.h"
#include "platform/mail/CStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

// What a reader sees of a message: enough to tell two parses apart.
struct Seen
{
    QString subject;
    QString from;
    QString body;
    QString html;
    QString header;
    QList<QByteArray> attachments;

    // Defaulted comparison: two parses match only if every field and every attachment's content
    // are equal.
    bool operator==(const Seen&) const = default;
};

// Returns what identifies an attachment's content: the bytes of the file at its path, or, when
// there is no path, a marker with its recorded size, so such attachments compare by size alone. A
// path that cannot be opened gives a fixed marker. n is 1-based.
QByteArray attachmentContent(const CEmail& email, int n)
{
    const QString path = email.GetAttachmentInfo(n, CEmail::AttachPath).toString();
    if (path.isEmpty())
        return QByteArray("in memory: ") +
               QByteArray::number(email.GetAttachmentInfo(n, CEmail::AttachSize).toLongLong());
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

Seen seen(const CEmail& email)
{
    Seen s{email.Subject(), email.From(), email.Body(), email.BodyHtml(), email.MailHeader(), {}};
    // Attachment indices run from 1 to AttachmentCount.
    for (int n = 1; n <= email.AttachmentCount(); ++n)
        s.attachments.append(attachmentContent(email, n));
    return s;
}

// Messages that take every way through the reader: charsets, encoded words, alternatives,
// attachments in base64 and quoted-printable, an embedded message, a damaged part.
QList<QByteArray> messages()
{
    // 70000 bytes give 93336 base64 characters, folded below into 1229 lines of 76 characters with
    // CR LF; the last line is 8 characters long.
    const QByteArray attachment = QByteArray(70000, 'a').toBase64();
    QByteArray folded;
    for (qsizetype at = 0; at < attachment.size(); at += 76)
        folded += attachment.mid(at, 76) + "\r\n";
    // The third message holds four attachments: a.bin, note.txt, the embedded message and cut.bin.
    // cut.bin is the damaged part: it starts with a group that ends in padding and goes on with
    // the first 800 bytes of the folded text, which stop partway through its eleventh line.
    return {
        "From: =?UTF-8?B?SsO2cmc=?= <j@x.de>\r\nSubject: =?ISO-8859-1?Q?caf=E9?=\r\n\r\nPlain text\r\nline two\r\n",
        "From: Ann <ann@b\xc3\xbc"
        "cher.example>\r\nSubject: alternative\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nPrix: 5 \xe9l\xe9ments\r\n"
        "--b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "<p>caf=C3=A9</p>\r\n--b--\r\n",
        "From: b@y.org\r\nSubject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n"
        "--c\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
        "--c\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\n" +
            folded +
            "--c\r\nContent-Type: text/plain; name=\"note.txt\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"
            "Content-Disposition: attachment\r\n\r\nnote =E2=82=AC\r\n"
            "--c\r\nContent-Type: message/rfc822\r\n\r\nFrom: c@z.org\r\nSubject: inner\r\n\r\nInner text\r\n"
            "--c\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"cut.bin\"\r\n\r\nQUI=" +
            folded.left(800) + "\r\n--c--\r\n",
    };
}

// Each thread parses every message this many times, which makes 120 parses per thread for the
// three messages.
constexpr int kRounds = 40;

TEST(ConcurrentParseTest, TwoThreadsReadMessagesAtOnceAsOneDoesAlone)
{
    const QList<QByteArray> raws = messages();
    QList<Seen> expected;
    for (const QByteArray& raw : raws)
        expected.append(seen(CEmail(raw, nullptr)));

    // One counter per thread, indexed by the thread number, so the two threads never write the
    // same int.
    int mismatches[2] = {0, 0};
    const auto parse = [&](int thread) {
        for (int round = 0; round < kRounds; ++round)
            for (qsizetype i = 0; i < raws.size(); ++i)
                mismatches[thread] += seen(CEmail(raws.at(i), nullptr)) == expected.at(i) ? 0 : 1;
    };
    // The extra thread runs parse(1) while the main thread runs parse(0); raws and expected are
    // only read while both are running.
    std::thread other(parse, 1);
    parse(0);
    other.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

TEST(ConcurrentParseTest, TwoThreadsDecodeMessageFilesIntoOneStoreAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<QByteArray> raws = messages();
    QStringList paths;
    for (qsizetype i = 0; i < raws.size(); ++i) {
        QFile file(folder.filePath(QStringLiteral("message%1.eml").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(raws.at(i)), raws.at(i).size());
        paths.append(file.fileName());
    }
    // The store's folder does not exist yet: both threads may be the first to need it.
    CStorage storage(folder.filePath(QStringLiteral("store")));
    // A file that cannot be read gives an empty Seen, which matches only if the single-threaded
    // read failed as well.
    const auto read = [&storage](const QString& path) {
        const std::optional<CEmail> email = CEmail::FromFile(path, &storage);
        return email ? seen(*email) : Seen{};
    };
    QList<Seen> expected;
    for (const QString& path : paths)
        expected.append(read(path));
    // These are the third message's four attachments; the first, decoded from base64 into its
    // store file, must hold the original 70000 bytes.
    ASSERT_EQ(expected.at(2).attachments.size(), 4);
    EXPECT_EQ(expected.at(2).attachments.first(), QByteArray(70000, 'a')) << "decoded into its store file";

    int mismatches[2] = {0, 0};
    const auto parse = [&](int thread) {
        for (int round = 0; round < kRounds; ++round)
            for (qsizetype i = 0; i < paths.size(); ++i)
                mismatches[thread] += read(paths.at(i)) == expected.at(i) ? 0 : 1;
    };
    std::thread other(parse, 1);
    parse(0);
    other.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
    // None of these messages was saved, so no decoded store file from either thread may remain
    // after the reads.
    EXPECT_TRUE(QDir(storage.Directory()).isEmpty()) << "messages that were not stored leave no file";
}

} // namespace
