/*
 * Checks GetTempFilePath and TempFilename. The temporary path is a per-user folder, named with the
 * effective user id, inside the prompter's temp path; it is created or narrowed to owner-only
 * access. When a symbolic link holds that name, a separate folder with a dash suffix is used
 * instead. TempFilename returns an unused name of QZ_, five digits and the suffix, drawn from an
 * optional number source. The fixture's drawing helper supplies fixed numbers and counts the
 * draws, so the tests can show taken names, dangling links among them, being skipped, and a
 * fallback when the same taken number keeps coming.
 */
#include "ScriptedPrompter.h"
#include "TestEnvironment.h"

#include "messagewindows/TempFilename.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace {

class TempFilenameTest : public TestEnvironment
{
protected:
    // Points the prompter's temp path at a fresh folder in this test's own area, so
    // GetTempFilePath builds its user folder there. The folder has to exist before it is used.
    void SetUp() override
    {
        TestEnvironment::SetUp();
        folder = tempPath(QStringLiteral("tmp/"));
        ASSERT_TRUE(QDir().mkpath(folder));
        prompter.setTempPath(folder);
    }

    // Writes the five bytes of the text taken into the user folder, so that name counts as
    // occupied.
    void touch(const QString& name) { writeTextFile(GetTempFilePath() + name, "taken"); }

    // A draw that hands out the numbers in turn, counting the draws.
    std::function<int()> drawing(QList<int> numbers)
    {
        // The list is captured by value in a mutable lambda, so each call removes the first number
        // until one is left, and that last number then repeats. For example, {7, 9} yields 7, 9, 9
        // and so on.
        return [this, numbers]() mutable {
            ++draws;
            return numbers.size() > 1 ? numbers.takeFirst() : numbers.first();
        };
    }

    ScriptedPrompter prompter;
    QString folder;
    // Raised by every draw from any drawing() source in the test, so counts from several sources
    // add up.
    int draws = 0;
};

// All nine read, write and execute bits for owner, group and others. Masking with it drops the
// other permission flags, so a comparison looks only at who may access.
constexpr QFileDevice::Permissions kAnyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
// The expected result of that mask for a private folder: full access for the owner and none for
// group or others.
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

TEST_F(TempFilenameTest, TheTemporaryFolderIsTheUsersPrivateFolderInTheSystemsWithItsSeparator)
{
    // The expected path carries the effective user id and ends with a slash.
    const QString own = folder + QStringLiteral("orvexmail-%1/").arg(::geteuid());
    EXPECT_EQ(GetTempFilePath(), own);
    EXPECT_TRUE(QFileInfo(own).isDir());
    EXPECT_EQ(QFile::permissions(own) & kAnyone, kOwnerOnly);
    const QString name = TempFilename(QStringLiteral(".htm"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(folder) +
                                   QStringLiteral("orvexmail-\\d+/QZ_\\d{5}\\.htm$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    // TempFilename only picks a name and does not create the file.
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(TempFilename(QStringLiteral(".txt")).endsWith(QStringLiteral(".txt")));
}

TEST_F(TempFilenameTest, ExistingNamesAreSkippedAndNeverReused)
{
    touch(QStringLiteral("QZ_00007.htm"));
    touch(QStringLiteral("QZ_00042.htm"));
    const QString own = GetTempFilePath();
    // A link to a path that does not exist still occupies the name, so the check must look at the
    // link itself and not at its target.
    ASSERT_TRUE(QFile::link(own + QStringLiteral("gone"), own + QStringLiteral("QZ_00005.htm"))); // dangling
    // The draws 7, 42 and 5 hit taken names, 7 again is taken, and 9 is free, which makes five
    // draws in all.
    EXPECT_EQ(TempFilename(QStringLiteral(".htm"), drawing({7, 42, 5, 7, 9})), own + QStringLiteral("QZ_00009.htm"));
    EXPECT_EQ(draws, 5);
    // Another suffix is another name.
    EXPECT_EQ(TempFilename(QStringLiteral(".txt"), drawing({7})), own + QStringLiteral("QZ_00007.txt"));
    // The earlier .htm file still holds its five bytes, so looking for a free name did not
    // overwrite it.
    EXPECT_EQ(QFile(own + QStringLiteral("QZ_00007.htm")).size(), 5) << "an existing file is left alone";
}

TEST_F(TempFilenameTest, EndlesslyTakenDrawsFallBackToTheNextFreeName)
{
    // With 99999 drawn every time, the same taken name keeps coming back. The fallback must skip
    // both 99999 and 00000 and land on QZ_00001.
    touch(QStringLiteral("QZ_99999.htm"));
    touch(QStringLiteral("QZ_00000.htm"));
    EXPECT_EQ(TempFilename(QStringLiteral(".htm"), drawing({99999})),
              GetTempFilePath() + QStringLiteral("QZ_00001.htm"));
    // More than one draw shows the repeated number was tried again before the fallback.
    EXPECT_GT(draws, 1);
}

TEST_F(TempFilenameTest, SuccessiveRandomNamesDiffer)
{
    // With the default random draw, twenty names are not all equal; the test only requires two of
    // them to differ.
    QSet<QString> names;
    for (int i = 0; i < 20; ++i)
        names.insert(TempFilename(QStringLiteral(".htm")));
    EXPECT_GT(names.size(), 1);
}

TEST_F(TempFilenameTest, AnOpenFolderOfTheUserIsClosedToOthers)
{
    const QString own = folder + QStringLiteral("orvexmail-%1/").arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(own));
    // Opens the existing user folder to everyone first, so the next call must tighten it rather
    // than create it.
    ASSERT_TRUE(QFile::setPermissions(own, kAnyone));
    EXPECT_EQ(GetTempFilePath(), own);
    EXPECT_EQ(QFile::permissions(own) & kAnyone, kOwnerOnly);
}

TEST_F(TempFilenameTest, ALinkPlantedUnderThePrivateNameIsNeverUsed)
{
    const QString target = tempPath(QStringLiteral("planted"));
    ASSERT_TRUE(QDir().mkpath(target));
    // No trailing slash here, so the link itself is created under the private folder's name.
    const QString own = folder + QStringLiteral("orvexmail-%1").arg(::geteuid());
    ASSERT_TRUE(QFile::link(target, own));
    const QString used = GetTempFilePath();
    ASSERT_FALSE(used.isEmpty());
    EXPECT_NE(QFileInfo(used).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    // The folder actually used is the private name followed by a dash and more characters.
    EXPECT_TRUE(used.startsWith(own + QLatin1Char('-'))) << used.toStdString();
    EXPECT_TRUE(QFileInfo(used).isDir());
    // chopped(1) drops the trailing slash, so the check looks at the entry itself and not at a
    // link's target.
    EXPECT_FALSE(QFileInfo(used.chopped(1)).isSymLink());
    EXPECT_EQ(QFile::permissions(used) & kAnyone, kOwnerOnly);
    EXPECT_TRUE(TempFilename(QStringLiteral(".htm")).startsWith(used));
    // Nothing was written through the link into the folder it points to.
    EXPECT_TRUE(QDir(target).isEmpty());
}
