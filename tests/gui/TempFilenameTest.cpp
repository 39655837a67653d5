#include "ScriptedPrompter.h"
#include "TestEnvironment.h"

#include "messagewindows/TempFilename.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

class TempFilenameTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        folder = tempPath(QStringLiteral("tmp/"));
        ASSERT_TRUE(QDir().mkpath(folder));
        prompter.setTempPath(folder);
    }

    void touch(const QString& name) { writeTextFile(folder + name, "taken"); }

    // A draw that hands out the numbers in turn, counting the draws.
    std::function<int()> drawing(QList<int> numbers)
    {
        return [this, numbers]() mutable {
            ++draws;
            return numbers.size() > 1 ? numbers.takeFirst() : numbers.first();
        };
    }

    ScriptedPrompter prompter;
    QString folder;
    int draws = 0;
};

} // namespace

TEST_F(TempFilenameTest, TheTemporaryFolderIsTheSystemsWithItsSeparator)
{
    EXPECT_EQ(GetTempFilePath(), folder);
    const QString name = TempFilename(QStringLiteral(".htm"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(folder) +
                                   QStringLiteral("QZ_\\d{5}\\.htm$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(TempFilename(QStringLiteral(".txt")).endsWith(QStringLiteral(".txt")));
}

TEST_F(TempFilenameTest, ExistingNamesAreSkippedAndNeverReused)
{
    touch(QStringLiteral("QZ_00007.htm"));
    touch(QStringLiteral("QZ_00042.htm"));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("gone"), folder + QStringLiteral("QZ_00005.htm"))); // dangling
    EXPECT_EQ(TempFilename(QStringLiteral(".htm"), drawing({7, 42, 5, 7, 9})), folder + QStringLiteral("QZ_00009.htm"));
    EXPECT_EQ(draws, 5);
    // Another suffix is another name.
    EXPECT_EQ(TempFilename(QStringLiteral(".txt"), drawing({7})), folder + QStringLiteral("QZ_00007.txt"));
    EXPECT_EQ(QFile(folder + QStringLiteral("QZ_00007.htm")).size(), 5) << "an existing file is left alone";
}

TEST_F(TempFilenameTest, EndlesslyTakenDrawsFallBackToTheNextFreeName)
{
    touch(QStringLiteral("QZ_99999.htm"));
    touch(QStringLiteral("QZ_00000.htm"));
    EXPECT_EQ(TempFilename(QStringLiteral(".htm"), drawing({99999})), folder + QStringLiteral("QZ_00001.htm"));
    EXPECT_GT(draws, 1);
}

TEST_F(TempFilenameTest, SuccessiveRandomNamesDiffer)
{
    QSet<QString> names;
    for (int i = 0; i < 20; ++i)
        names.insert(TempFilename(QStringLiteral(".htm")));
    EXPECT_GT(names.size(), 1);
}
