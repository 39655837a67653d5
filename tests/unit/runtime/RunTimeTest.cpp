/*
 * Tests the runtime helpers: where work files go, how directory creation reports its outcome, how
 * dates and times are written, and how values are stored in the settings file. The date format is
 * process-wide state. The fixture reads it when it is constructed and restores it in TearDown, so
 * a test that changes it does not affect later tests.
 */
#include "TestEnvironment.h"

#include "platform/runtime/Registry.h"
#include "platform/runtime/RunTime.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

class RunTimeTest : public TestEnvironment
{
protected:
    void TearDown() override
    {
        SetDateFormat(m_savedFormat);
        TestEnvironment::TearDown();
    }
    // Initialised when the fixture is constructed, before any test body calls SetDateFormat.
    QString m_savedFormat = GetDateFormat();
};

TEST_F(RunTimeTest, WorkDirIsTheDataDirectory)
{
    EXPECT_EQ(QFileInfo(WorkDir()).canonicalFilePath(), QFileInfo(dataDir()).canonicalFilePath());
}

TEST_F(RunTimeTest, DirMakeReportsCreatedExistingAndFailure)
{
    const QString folder = dataDir() + QStringLiteral("/attachments");
    EXPECT_EQ(DirMake(folder), 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(DirMake(folder), kDirAlreadyExists);
    // Missing parent folders are not created, so this fails with a code other than 0 and other
    // than kDirAlreadyExists.
    const int missingParent = DirMake(dataDir() + QStringLiteral("/no/such/parent"));
    EXPECT_NE(missingParent, 0);
    EXPECT_NE(missingParent, kDirAlreadyExists);
    EXPECT_NE(DirMake(QString()), 0);
}

TEST_F(RunTimeTest, DateTexts)
{
    const QDate date(2004, 3, 5);
    SetDateFormat(QStringLiteral("DD.MM.YYYY"));
    // 5 March 2004 under DD.MM.YYYY gives "05.03.2004"; under MM/DD/YY it gives "03/05/04".
    EXPECT_EQ(DToC(date), QStringLiteral("05.03.2004"));
    SetDateFormat(QStringLiteral("MM/DD/YY"));
    EXPECT_EQ(DToC(date), QStringLiteral("03/05/04"));
    // An invalid date gives the format's separators with blanks where the digits would be. DToS,
    // in the same way, gives eight blanks instead of YYYYMMDD.
    EXPECT_EQ(DToC(QDate()), QStringLiteral("  /  /  "));
    EXPECT_EQ(CMonth(date), QStringLiteral("March"));
    EXPECT_EQ(DToS(date), QStringLiteral("20040305"));
    EXPECT_EQ(DToS(QDate()), QStringLiteral("        "));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(TimeText()).hasMatch());
}

TEST_F(RunTimeTest, RegistryValuesLiveUnderTheirSubkeyInAnOwnerOnlyFile)
{
    EXPECT_EQ(QueryRTRegString(QStringLiteral("Sub"), QStringLiteral("Missing")), QString());
    EXPECT_EQ(QueryRTRegInt(QStringLiteral("Sub"), QStringLiteral("Missing")), 0u);

    EXPECT_TRUE(SetRTRegString(QStringLiteral("Sub"), QStringLiteral("Name"), QStringLiteral("value")));
    // 4000000000 is above the signed 32-bit limit of 2147483647, so this checks that the full
    // unsigned range is stored and read back.
    EXPECT_TRUE(SetRTRegInt(QStringLiteral("Sub"), QStringLiteral("Number"), 4000000000u));
    EXPECT_EQ(QueryRTRegString(QStringLiteral("Sub"), QStringLiteral("Name")), QStringLiteral("value"));
    EXPECT_EQ(QueryRTRegInt(QStringLiteral("Sub"), QStringLiteral("Number")), 4000000000u);
    EXPECT_EQ(QueryRTRegString(QStringLiteral("Other"), QStringLiteral("Name")), QString());

    const QFileInfo file(RTRegFileName());
    EXPECT_TRUE(file.absoluteFilePath().startsWith(QFileInfo(configDir()).absoluteFilePath()));
    struct stat status
    { };
    ASSERT_EQ(::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &status), 0);
    // Masking with 0777 drops the file-type bits, leaving permission bits that must allow reading
    // and writing to the owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}
