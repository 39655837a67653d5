// A large memo value is written from its text as it is: storing it costs no copy of its
// size on the way, whatever characters it holds.
#include "PeakMemory.h"
#include "TableTestSupport.h"

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

class MemoMemoryTest : public TableTest
{ };

} // namespace

TEST_F(MemoMemoryTest, ALargeMemoIsStoredWithoutACopyOfIt)
{
#ifdef ORVEX_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer holds freed memory back";
#endif
    createMailTable();
    // A letter outside the BMP takes two characters of the text: a piece of the text that
    // ends between them must not split the letter.
    const struct
    {
        const char* name;
        QString unit;
    } cases[] = {
        {"ASCII", QStringLiteral("Line of text\n")},
        {"accents and letters outside the BMP", QString::fromUtf8("x\xc3\xa9\xf0\x9f\x98\x80")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.unit.repeated(32 * kMegabyte / c.unit.size());
        const qint64 encodedSize = text.toUtf8().size();
        qint64 recNo = 0;
        qint64 growth = 0;
        {
            DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
            ASSERT_TRUE(peakmemory::restart()) << "the peak of resident memory cannot be restarted";
            const qint64 before = peakmemory::statusBytes("VmRSS");
            recNo = addMail(table, QStringLiteral("BOX01"), QDate(2026, 12, 13), QStringLiteral("large"), text);
            growth = peakmemory::statusBytes("VmHWM") - before;
        }
        EXPECT_LT(growth, encodedSize / 8)
            << "storing " << encodedSize / kMegabyte << " MB grew the peak by " << growth / kMegabyte << " MB";
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        ASSERT_TRUE(table.GoTo(recNo));
        EXPECT_TRUE(table.FieldGet(QStringLiteral("E_BODY")).toString() == text) << "the stored text differs";
    }
}
