// The attachments of a message read from the file where a download spooled it go from the
// file into their store files a piece at a time, never whole through memory; a message that
// is not stored leaves none of them behind.
#include "PeakMemory.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CStorage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <optional>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

// The message head and a first text part of a multipart/mixed with boundary b; callers append
// attachment parts and write the closing --b-- themselves.
const QByteArray kHead = "From: a@x.org\r\nTo: b@y.org\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                         "--b\r\nContent-Type: text/plain\r\n\r\nThe text.\r\n";

// Opens one base64 attachment part named name; the blank line that ends its headers is included,
// so the encoded data must follow directly.
QByteArray attachmentHead(const QByteArray& name)
{
    return "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"" +
           name + "\"\r\n\r\n";
}

class LargeAttachmentTest : public TestEnvironment
{
protected:
    QString storeDir() const { return dataDir() + QStringLiteral("/store"); }
    QString messagePath() const { return dataDir() + QStringLiteral("/message.eml"); }
    // Hidden files count too, so a hidden leftover in the store would show up in the counts below.
    QStringList storeFiles() const { return QDir(storeDir()).entryList(QDir::Files | QDir::Hidden); }

    // Writes a message with one attachment of size pseudo-random bytes, base64 in lines of
    // 76 characters, a piece at a time; returns the SHA-256 of the attachment.
    QByteArray writeMessage(qint64 size)
    {
        QFile file(messagePath());
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(kHead + attachmentHead("large.bin"));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A fixed seed gives the same bytes each run; the shifts 13, 7 and 17 form an xorshift
        // generator, and each byte takes the low 8 bits of the state.
        quint64 state = 20261213;
        // 57 × 1024 bytes a piece is a multiple of 57, and 57 bytes encode to exactly 76 base64
        // characters, so every line but possibly the last is full and unpadded.
        QByteArray raw(57 * 1024, Qt::Uninitialized);
        for (qint64 left = size; left > 0; left -= raw.size()) {
            // Only the last piece shrinks: for 64 MiB, 1149 pieces of 58368 bytes leave 44032
            // bytes, which end in a short, padded line.
            raw.resize(std::min<qint64>(raw.size(), left));
            for (char& byte : raw) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = static_cast<char>(state);
            }
            // The hash covers the raw bytes, not their encoding, so it can be compared with the
            // decoded store file.
            hash.addData(raw);
            QByteArray lines;
            for (qsizetype at = 0; at < raw.size(); at += 57)
                lines += raw.mid(at, 57).toBase64() + "\r\n";
            file.write(lines);
        }
        file.write("--b--\r\n");
        return hash.result();
    }
};

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be opened or read gives an empty array, which never equals a 32-byte
    // SHA-256 result.
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

TEST_F(LargeAttachmentTest, IsDecodedIntoItsStoreFileWithoutBeingHeldInMemory)
{
#ifdef ORVEX_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer holds freed memory back";
#endif
    constexpr qint64 size = 64 * kMegabyte;
    const QByteArray expected = writeMessage(size);
    // The storage is set up before the peak is restarted, so its setup is not measured.
    CStorage storage(storeDir());

    // After the restart VmHWM reflects only what reading and saving need, measured from the VmRSS
    // taken here.
    ASSERT_TRUE(peakmemory::restart()) << "the peak of resident memory cannot be restarted";
    const qint64 before = peakmemory::statusBytes("VmRSS");
    std::optional<CEmail> email = CEmail::FromFile(messagePath(), &storage);
    ASSERT_TRUE(email.has_value());
    ASSERT_TRUE(storage.SaveAttachments(*email, false)) << storage.LastError().toStdString();
    const qint64 growth = peakmemory::statusBytes("VmHWM") - before;

    // 16 MB is a quarter of the attachment and less than its base64 text, so neither can have been
    // held whole.
    EXPECT_LT(growth, 16 * kMegabyte) << "reading and storing an attachment of " << size / kMegabyte
                                      << " MB grew the peak by " << growth / kMegabyte << " MB";
    ASSERT_EQ(email->AttachmentCount(), 1);
    EXPECT_EQ(email->GetAttachmentInfo(1, CEmail::AttachSize).toLongLong(), size);
    EXPECT_EQ(fileHash(email->GetAttachmentInfo(1, CEmail::AttachPath).toString()), expected);
    EXPECT_FALSE(email->Body().contains(QStringLiteral("Damaged")));
    // Exactly one file, the attachment's, with nothing left over from decoding.
    EXPECT_EQ(storeFiles().size(), 1);
}

TEST_F(LargeAttachmentTest, AMessageThatIsNotStoredLeavesNoFile)
{
    // 3000 bytes give 4000 base64 characters on a single line.
    const QByteArray encoded = QByteArray(3000, 'x').toBase64();
    {
        QFile file(messagePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHead + attachmentHead("one.bin") + encoded + "\r\n" + attachmentHead("two.bin") + encoded +
                   "\r\n--b--\r\n");
    }
    CStorage storage(storeDir());
    {
        std::optional<CEmail> email = CEmail::FromFile(messagePath(), &storage);
        ASSERT_TRUE(email.has_value());
        ASSERT_EQ(email->AttachmentCount(), 2);
        // The copy and the original both end with this block; neither was saved, so neither may
        // leave a file.
        const CEmail copy = *email;
        EXPECT_EQ(copy.GetAttachmentInfo(2, CEmail::AttachSize).toLongLong(), 3000);
    }
    EXPECT_EQ(storeFiles(), QStringList());

    // Stored once, the files belong to the message; a copy stored again gets files of its own.
    std::optional<CEmail> email = CEmail::FromFile(messagePath(), &storage);
    ASSERT_TRUE(email.has_value());
    // The copy is made before the save, so the save of the original gives it no files.
    CEmail again = *email;
    ASSERT_TRUE(storage.SaveAttachments(*email, false));
    ASSERT_TRUE(storage.SaveAttachments(again, false));
    // Dropping the saved original keeps its two files; with the copy's own two that makes four.
    email.reset();
    EXPECT_EQ(storeFiles().size(), 4);
    EXPECT_EQ(readFile(again.GetAttachmentInfo(1, CEmail::AttachPath).toString()), QByteArray(3000, 'x'));
}

// Attachments beyond what one message may keep on disk are decoded, found too many and removed
// again.
TEST_F(LargeAttachmentTest, AttachmentsBeyondTheLimitLeaveNoFile)
{
    {
        QFile file(messagePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHead);
        // 1005 small parts, more than one message may keep; the test fixes no limit, only that it
        // lies between 1 and 1004.
        for (int n = 1; n <= 1005; ++n)
            file.write(attachmentHead("p" + QByteArray::number(n) + ".bin") + QByteArray("part").toBase64() + "\r\n");
        file.write("--b--\r\n");
    }
    CStorage storage(storeDir());
    std::optional<CEmail> email = CEmail::FromFile(messagePath(), &storage);
    ASSERT_TRUE(email.has_value());
    const int kept = email->AttachmentCount();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, 1005);
    EXPECT_TRUE(email->Body().contains(QStringLiteral("Not stored: %1 of the 1005 attachments").arg(1005 - kept)))
        << email->Body().right(300).toStdString();
    // After reading, only the kept attachments have files, the others having been removed again;
    // saving afterwards adds none.
    EXPECT_EQ(storeFiles().size(), kept);
    ASSERT_TRUE(storage.SaveAttachments(*email, false));
    EXPECT_EQ(storeFiles().size(), kept);
    EXPECT_EQ(readFile(email->GetAttachmentInfo(kept, CEmail::AttachPath).toString()), QByteArray("part"));
}
