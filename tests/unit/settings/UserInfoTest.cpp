/*
 * Tests the UserInfo slots that SetUserInfo loads from the values RegSetup writes. It covers the
 * defaults on a first run and each slot read from its named value, with passwords decrypted under
 * the password key. It also covers the default RegSetup subkey, how QueryValue returns numbers and
 * texts, and which date field FullDate puts first. Every test starts from the fixture's settings
 * file, which one test also reads raw to see what is stored.
 */
#include "TestEnvironment.h"

#include "platform/runtime/Crypt.h"
#include "platform/runtime/Registry.h"
#include "platform/runtime/RunTime.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"

class UserInfoTest : public TestEnvironment
{ };

TEST_F(UserInfoTest, FirstRunGivesEmptyTextsFalseSwitchesAndZeros)
{
    // UserInfo stays empty until the first SetUserInfo, even with no values stored.
    EXPECT_TRUE(UserInfo.isEmpty());
    EXPECT_TRUE(SetUserInfo());
    ASSERT_FALSE(UserInfo.isEmpty());
    // Slots run from 1 to 15 and have fixed types: text in 1–7, 12 and 13, flags in 8, 9, 11 and
    // 14, unsigned numbers in 10 and 15. With nothing stored, each holds its type's empty value.
    for (int slot : {1, 2, 3, 4, 5, 6, 7, 12, 13}) {
        EXPECT_EQ(UserInfo.at(slot).typeId(), QMetaType::QString) << slot;
        EXPECT_EQ(UserInfo.text(slot), QString()) << slot;
    }
    for (int slot : {8, 9, 11, 14}) {
        EXPECT_EQ(UserInfo.at(slot).typeId(), QMetaType::Bool) << slot;
        EXPECT_FALSE(UserInfo.flag(slot)) << slot;
    }
    for (int slot : {10, 15}) {
        EXPECT_EQ(UserInfo.at(slot).typeId(), QMetaType::UInt) << slot;
        EXPECT_EQ(UserInfo.number(slot), 0u) << slot;
    }
    // Slot 0 and slot 16 are outside the range and give an invalid QVariant rather than a default.
    EXPECT_FALSE(UserInfo.at(0).isValid());
    EXPECT_FALSE(UserInfo.at(16).isValid());
}

TEST_F(UserInfoTest, ReadsEverySlotFromItsValue)
{
    const RegSetup reg;
    const QString key = PasswordKey();
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Address"), QStringLiteral("ann@example.org")));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_SmtpServer"), QStringLiteral("smtp.example.org")));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_PopServer"), QStringLiteral("pop.example.org:995")));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Fullname"), QStringLiteral("Ann Smith")));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Account"), QStringLiteral("ann")));
    // Both passwords are stored encrypted with the same key that SetUserInfo later reads, so the
    // slots must show the plain text.
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Password"), Crypt(QStringLiteral("pop sécret"), key)));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Directory"), QStringLiteral("/home/ann/mail/")));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_InspectPopHeaders"), 1));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_DeleteDownloads"), 2)); // only 1 means on
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_CheckDelay"), 15));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_SmtpAuthentication"), 1));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_SmtpUserName"), QStringLiteral("ann.smtp")));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_SmtpPassword"), Crypt(QStringLiteral("smtp secret"), key)));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_StartupInbox"), 0));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("SmtpPort"), 587));

    EXPECT_TRUE(SetUserInfo());

    EXPECT_EQ(UserInfo.text(SlotEmailAddress), QStringLiteral("ann@example.org"));
    EXPECT_EQ(UserInfo.text(SlotSmtpServer), QStringLiteral("smtp.example.org"));
    EXPECT_EQ(UserInfo.text(SlotPopServer), QStringLiteral("pop.example.org:995"));
    EXPECT_EQ(UserInfo.text(SlotFullName), QStringLiteral("Ann Smith"));
    EXPECT_EQ(UserInfo.text(SlotAccount), QStringLiteral("ann"));
    EXPECT_EQ(UserInfo.text(SlotPassword), QStringLiteral("pop sécret"));
    EXPECT_EQ(UserInfo.text(SlotDirectory), QStringLiteral("/home/ann/mail/"));
    EXPECT_TRUE(UserInfo.flag(SlotInspectHeaders));
    EXPECT_FALSE(UserInfo.flag(SlotDeleteDownloads));
    EXPECT_EQ(UserInfo.number(SlotCheckDelay), 15u);
    EXPECT_TRUE(UserInfo.flag(SlotSmtpAuth));
    EXPECT_EQ(UserInfo.text(SlotSmtpUserName), QStringLiteral("ann.smtp"));
    EXPECT_EQ(UserInfo.text(SlotSmtpPassword), QStringLiteral("smtp secret"));
    EXPECT_FALSE(UserInfo.flag(SlotStartupInbox));
    EXPECT_EQ(UserInfo.number(SlotSmtpPort), 587u);

    // The password is not readable in the file itself.
    const QByteArray file = readFile(RTRegFileName());
    EXPECT_FALSE(file.contains("smtp secret"));
    EXPECT_TRUE(file.contains("ann.smtp"));
}

// With no Email_PasswordKey stored, passwords decrypt under "LAMP IS UP". Once Email_PasswordKey
// is stored, its value becomes the key, and a second SetUserInfo picks it up.
TEST_F(UserInfoTest, PasswordKeyIsASettingWithTheKeyOfStoredPasswordsAsDefault)
{
    const RegSetup reg;
    EXPECT_TRUE(
        reg.SetString(QStringLiteral("Email_Password"), Crypt(QStringLiteral("pw"), QStringLiteral("LAMP IS UP"))));
    EXPECT_TRUE(SetUserInfo());
    EXPECT_EQ(UserInfo.text(SlotPassword), QStringLiteral("pw"));

    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_PasswordKey"), QStringLiteral("ANOTHER KEY")));
    EXPECT_TRUE(
        reg.SetString(QStringLiteral("Email_Password"), Crypt(QStringLiteral("pw2"), QStringLiteral("ANOTHER KEY"))));
    EXPECT_TRUE(SetUserInfo());
    EXPECT_EQ(UserInfo.text(SlotPassword), QStringLiteral("pw2"));
}

TEST_F(UserInfoTest, EmptySubkeyMeansTheDefaultOne)
{
    // An empty subkey and the default constructor both use "EMail Sample". A write under "Other"
    // lands apart from it and does not change the default's value.
    EXPECT_EQ(RegSetup(QString()).subKey(), QStringLiteral("EMail Sample"));
    EXPECT_EQ(RegSetup().subKey(), QStringLiteral("EMail Sample"));
    EXPECT_TRUE(RegSetup(QStringLiteral("Other")).SetString(QStringLiteral("Email_Account"), QStringLiteral("other")));
    EXPECT_TRUE(RegSetup(QString()).SetString(QStringLiteral("Email_Account"), QStringLiteral("default")));
    EXPECT_EQ(QueryRTRegString(QStringLiteral("EMail Sample"), QStringLiteral("Email_Account")),
              QStringLiteral("default"));
    EXPECT_EQ(RegSetup(QStringLiteral("Other")).QueryString(QStringLiteral("Email_Account")), QStringLiteral("other"));
}

// A stored number comes back as an unsigned QVariant, so 7 must equal QVariant(7u) and not a
// signed int. A stored text comes back as a string.
TEST_F(UserInfoTest, QueryValuePrefersANonZeroNumber)
{
    const RegSetup reg;
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Number"), 7));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Text"), QStringLiteral("abc")));
    EXPECT_EQ(reg.QueryValue(QStringLiteral("Number")), QVariant(7u));
    EXPECT_EQ(reg.QueryValue(QStringLiteral("Text")), QVariant(QStringLiteral("abc")));
}

// Only the leading field of the format changes the result. For 5 March 2004, day-first gives "05
// March 2004" and month-first gives "03 March 2004". The saved format is put back at the end for
// later tests.
TEST_F(UserInfoTest, FullDateStartsWithWhatTheDateFormatPutsFirst)
{
    const QString saved = GetDateFormat();
    SetDateFormat(QStringLiteral("DD.MM.YYYY"));
    EXPECT_EQ(FullDate(QDate(2004, 3, 5)), QStringLiteral("05 March 2004"));
    SetDateFormat(QStringLiteral("MM/DD/YYYY"));
    EXPECT_EQ(FullDate(QDate(2004, 3, 5)), QStringLiteral("03 March 2004"));
    SetDateFormat(saved);
}
