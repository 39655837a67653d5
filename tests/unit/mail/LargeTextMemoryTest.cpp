/*
 * Measures how much peak resident memory CEmail::FromFile needs to read a 16 MiB text message from
 * a file, for UTF-8, quoted-printable ISO-8859-1 and undeclared 8-bit text. Each case writes the
 * file in blocks of whole lines, restarts the peak, reads without storage, then checks the body's
 * length, its first line and that no CR is left. It also checks that the peak grew by less than
 * 2.5 times the text size.
 */
#include "PeakMemory.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;
constexpr qint64 kTextSize = 16 * kMegabyte;

class LargeTextMemoryTest : public TestEnvironment
{ };

// The memory a large text message takes while it is read from the file where a download
// spooled it: the growth of the process's peak resident memory. The text it becomes holds
// two bytes a character; little more may be needed on the way.
TEST_F(LargeTextMemoryTest, ALargeTextMessageIsReadInAboutTwiceItsSize)
{
#ifdef ORVEX_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer holds freed memory back";
#endif
    const QByteArray line = "Line of text, 7 bit, with CR LF at the end: 0123456789 abcdefghij\r\n";
    // Holds one byte above 0x7F, so the text is not ASCII; the second case sends it in its
    // quoted-printable form, and the second and third cases both expect it read as Latin-1.
    const QByteArray latin1Line = "Ligne en fran\xe7"
                                  "ais, quoted-printable ici: 0123456789 abcdefghij\r\n";
    const struct
    {
        const char* name;
        QByteArray header;
        QByteArray line;
        QString firstLine; // as read
    } cases[] = {
        {"UTF-8", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n", line,
         QString::fromLatin1(line.chopped(2))},
        {"ISO-8859-1, quoted-printable",
         "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
         "quoted-printable\r\n",
         QByteArray(latin1Line).replace("\xe7", "=E7"), QString::fromLatin1(latin1Line.chopped(2))},
        {"no charset, not UTF-8", "Content-Type: text/plain\r\n", latin1Line,
         QString::fromLatin1(latin1Line.chopped(2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(dataDir()).filePath(QStringLiteral("large.eml"));
        // Whole lines per block keep every block ending on a line end; for the 67-byte UTF-8 line
        // that is 15650 lines in 1048550 bytes.
        const qint64 linesPerBlock = kMegabyte / c.line.size();
        const QByteArray block = c.line.repeated(linesPerBlock);
        // The write loop stops only once kTextSize is reached, so it writes the rounded-up number
        // of blocks: 16777216 / 1048550 rounds up to 17, giving 266050 lines.
        const qint64 lines = (kTextSize + block.size() - 1) / block.size() * linesPerBlock;
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("From: ann@x.org\r\nTo: bob@y.org\r\nSubject: Large\r\nMIME-Version: 1.0\r\n" + c.header +
                       "\r\n");
            for (qint64 written = 0; written < kTextSize; written += block.size())
                ASSERT_EQ(file.write(block), block.size());
        }

        ASSERT_TRUE(peakmemory::restart()) << "the peak of resident memory cannot be restarted";
        const qint64 before = peakmemory::statusBytes("VmRSS");
        std::optional<CEmail> message = CEmail::FromFile(path, nullptr);
        const qint64 growth = peakmemory::statusBytes("VmHWM") - before;
        ASSERT_TRUE(message.has_value());

        const QString body = message->Body();
        // Each line becomes its text plus one LF, its CR LF dropped.
        EXPECT_EQ(body.size(), lines * (c.firstLine.size() + 1));
        EXPECT_EQ(body.left(c.firstLine.size() + 1), c.firstLine + QLatin1Char('\n'));
        EXPECT_FALSE(body.contains(QLatin1Char('\r')));
        // The QString takes two bytes a character, about 32 MiB here, so 40 MiB leaves little for
        // anything else on the way.
        EXPECT_LT(growth, kTextSize * 5 / 2)
            << "peak grew by " << growth / kMegabyte << " MB for a text of " << kTextSize / kMegabyte << " MB";
    }
}

} // namespace
