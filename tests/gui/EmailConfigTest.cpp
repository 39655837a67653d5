/*
 * Drives the email settings dialog through its named child controls and checks what it reads from
 * and writes to the settings store, the in-memory UserInfo and the main window's check timer. Each
 * test seeds values through RegSetup, builds an EmailConfig, edits controls found by object name,
 * then calls PBOK or PBCancel directly instead of clicking the buttons. Passwords are compared in
 * their Crypt form with PasswordKey, so the stored text is checked without depending on the
 * cipher. Refused input is answered through a ScriptedPrompter that expects one exact error
 * message.
 */
#include "ScriptedPrompter.h"
#include "TestEnvironment.h"

#include "common/MainWindowCommands.h"
#include "platform/runtime/Crypt.h"
#include "platform/runtime/Registry.h"
#include "settings/EmailConfig.h"
#include "settings/OAuthDialog.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Stands in for the main window's check timer: records each restart with the check delay
// the settings hold at that moment.
class TimerOwner : public QWidget, public CheckTimerControl
{
    Q_OBJECT
public:
    // Filled in call order; tests compare the whole list, so an extra or a missing restart fails
    // the check.
    QStringList calls;
    void RestartCheckTimer() override
    {
        // The delay is read from UserInfo at call time, so the entry also proves UserInfo was
        // reloaded before the restart, e.g. a Period of 5 gives "RestartCheckTimer:5".
        calls << QStringLiteral("RestartCheckTimer:") + QString::number(UserInfo.number(SlotCheckDelay));
    }
};

} // namespace

class EmailConfigTest : public TestEnvironment
{
protected:
    // Looks a control up by object name; EXPECT_NE does not stop the test, so on a renamed control
    // the caller still receives the null pointer after the failure naming it.
    template <typename T> T* control(EmailConfig& dialog, const char* name)
    {
        T* c = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QLineEdit* edit(EmailConfig& d, const char* name) { return control<QLineEdit>(d, name); }
    QCheckBox* check(EmailConfig& d, const char* name) { return control<QCheckBox>(d, name); }

    // Default RegSetup section, the same store the dialog reads and writes; tests seed and check
    // values through it.
    const RegSetup reg;
    // Stored folders end with the native separator while the edit field shows them without it.
    const QString sep = QDir::separator();
};

TEST_F(EmailConfigTest, ShowsTheStoredValues)
{
    // Stored with a trailing separator; the field is expected to show the folder without it.
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Directory"), dataDir() + sep));
    // Passwords are stored encrypted, so the dialog must decrypt them for display.
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Password"), Crypt(QStringLiteral("pop pw"), PasswordKey())));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_SmtpPassword"), Crypt(QStringLiteral("smtp pw"), PasswordKey())));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Address"), QStringLiteral("ann@example.org")));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_DeleteDownloads"), 1));
    // A stored 2 is expected to show unticked, unlike the 1 above, which ticks its box.
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_InspectPopHeaders"), 2));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_CheckDelay"), 12));
    // A stored POP security of 2 is expected to show as "SSL/TLS".
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_PopSecurity"), 2));

    EmailConfig dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Email Sample Configuration"));
    EXPECT_EQ(edit(dialog, "SLEDirectory")->text(), dataDir());
    EXPECT_EQ(edit(dialog, "SLEPassword")->text(), QStringLiteral("pop pw"));
    EXPECT_EQ(edit(dialog, "SLEPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit(dialog, "SLESmtpPassword")->text(), QStringLiteral("smtp pw"));
    EXPECT_EQ(edit(dialog, "SLEEmail")->text(), QStringLiteral("ann@example.org"));
    EXPECT_TRUE(check(dialog, "DeleteDownloads")->isChecked());
    EXPECT_FALSE(check(dialog, "InspectHeaders")->isChecked());
    EXPECT_EQ(edit(dialog, "Period")->text(), QStringLiteral("12"));
    // No SMTP port is stored, so the field shows 0.
    EXPECT_EQ(edit(dialog, "SmtpPort")->text(), QStringLiteral("0"));
    EXPECT_EQ(control<QComboBox>(dialog, "PopSecurity")->currentText(), QStringLiteral("SSL/TLS"));
    // Nothing stored for SMTP security shows "Auto".
    EXPECT_EQ(control<QComboBox>(dialog, "SmtpSecurity")->currentText(), QStringLiteral("Auto"));
    // Authentication is off: its user name and password are greyed with their labels.
    for (const char* name : {"SLESmtpUserName", "SLESmtpPassword", "SmtpUserNameFT", "SmtpPasswordFT"})
        EXPECT_FALSE(control<QWidget>(dialog, name)->isEnabled()) << name;
    // The port stays editable while authentication is off.
    EXPECT_TRUE(edit(dialog, "SmtpPort")->isEnabled());
}

TEST_F(EmailConfigTest, OkStoresEveryFieldReloadsAndRearmsTheTimer)
{
    // Passed twice to the dialog, as the widget and as the check timer control.
    TimerOwner owner;
    EmailConfig dialog(&owner, &owner);
    // A folder name that starts with a blank, which must survive trimming.
    const QString folder = dataDir() + QStringLiteral("/ attach");
    // Trailing blanks here and in the address and password show that OK trims them before storing.
    edit(dialog, "SLEFullName")->setText(QStringLiteral("Ann Smith  "));
    edit(dialog, "SLEEmail")->setText(QStringLiteral("ann@example.org "));
    edit(dialog, "SLEPopServer")->setText(QStringLiteral("pop.example.org:995"));
    edit(dialog, "SLEAccount")->setText(QStringLiteral("ann"));
    edit(dialog, "SLEPassword")->setText(QStringLiteral("pop secret  "));
    edit(dialog, "SLESmtpServer")->setText(QStringLiteral("smtp.example.org"));
    edit(dialog, "SLESmtpUserName")->setText(QStringLiteral("ann.smtp"));
    // An empty SMTP password is still stored, as the encryption of an empty string.
    edit(dialog, "SLESmtpPassword")->setText(QString());
    edit(dialog, "SmtpPort")->setText(QStringLiteral("587"));
    edit(dialog, "Period")->setText(QStringLiteral("5"));
    edit(dialog, "SLEDirectory")->setText(folder + QStringLiteral("   "));
    check(dialog, "DeleteDownloads")->setChecked(true);
    check(dialog, "InboxStartup")->setChecked(true);
    // Clicked as a user would; the check below proves the SMTP user name and password fields were
    // enabled by it.
    check(dialog, "Authentication")->click();
    // Index 2 is expected to reopen as "STARTTLS" and to be stored as 1, so the combo index and
    // the stored mode differ.
    control<QComboBox>(dialog, "SmtpSecurity")->setCurrentIndex(2);
    EXPECT_TRUE(edit(dialog, "SLESmtpPassword")->isEnabled());

    // PBOK must create the folder, store every field, reload UserInfo and restart the timer.
    dialog.PBOK();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The folder was created with its leading blank kept and its trailing blanks removed.
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "leading blanks stay, trailing ones go";
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_Directory")), folder + sep);
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_Fullname")), QStringLiteral("Ann Smith"));
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_Address")), QStringLiteral("ann@example.org"));
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_Password")), Crypt(QStringLiteral("pop secret"), PasswordKey()));
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_SmtpPassword")), Crypt(QString(), PasswordKey()));
    // The port is stored under a key without the Email_ prefix.
    EXPECT_EQ(reg.QueryInt(QStringLiteral("SmtpPort")), 587u);
    EXPECT_EQ(reg.QueryInt(QStringLiteral("Email_SmtpSecurity")), 1u);
    // POP security left at Auto removes the key rather than storing a mode.
    EXPECT_FALSE(reg.Exists(QStringLiteral("Email_PopSecurity"))) << "Auto stores no mode";
    // Reads the raw settings file to check the plain password text never reaches it.
    EXPECT_FALSE(readFile(RTRegFileName()).contains("pop secret"));

    // UserInfo holds the trimmed, decrypted values right after OK.
    EXPECT_EQ(UserInfo.text(SlotFullName), QStringLiteral("Ann Smith"));
    EXPECT_EQ(UserInfo.text(SlotPassword), QStringLiteral("pop secret"));
    EXPECT_EQ(UserInfo.text(SlotSmtpPassword), QString());
    EXPECT_TRUE(UserInfo.flag(SlotSmtpAuth));
    EXPECT_TRUE(UserInfo.flag(SlotDeleteDownloads));
    EXPECT_TRUE(UserInfo.flag(SlotStartupInbox));
    EXPECT_FALSE(UserInfo.flag(SlotInspectHeaders));
    // Exactly one restart, made after the new delay of 5 was in place.
    EXPECT_EQ(owner.calls, QStringList{QStringLiteral("RestartCheckTimer:5")});

    // Opened again, the folder shows without its separator and everything as stored.
    EmailConfig again;
    EXPECT_EQ(edit(again, "SLEDirectory")->text(), folder);
    EXPECT_EQ(edit(again, "SLESmtpPassword")->text(), QString());
    EXPECT_EQ(control<QComboBox>(again, "SmtpSecurity")->currentText(), QStringLiteral("STARTTLS"));
}

TEST_F(EmailConfigTest, RefusalsStoreNothingAndKeepTheDialogOpen)
{
    // A plain file, so no folder can be created beneath it.
    writeTextFile(dataDir() + QStringLiteral("/plainfile"), "x");
    struct Case
    {
        QString folder;
        QString period;
        QString message;
    };
    // Each case breaks one rule: three folders that cannot be created and a check period that is
    // too long; the folder messages carry the system's reason after a CRLF.
    const Case cases[] = {
        {dataDir() + QStringLiteral("/plainfile/sub"), QStringLiteral("5"),
         QStringLiteral("Cannot Create Folder - Choose again\r\n") + dataDir() +
             QStringLiteral("/plainfile/sub: Not a directory")},
        {dataDir() + QStringLiteral("/missing/sub"), QStringLiteral("5"),
         QStringLiteral("Cannot Create Folder - Choose again\r\n") + dataDir() +
             QStringLiteral("/missing/sub: No such file or directory")},
        {QStringLiteral("   "), QStringLiteral("5"),
         QStringLiteral("Cannot Create Folder - Choose again\r\nNo attachments directory was given.")},
        {dataDir(), QStringLiteral("71583"), QStringLiteral("The check interval must be less than 71583 minutes")},
    };
    for (const Case& c : cases) {
        // A fresh prompter for each case, expecting exactly this message.
        ScriptedPrompter prompter;
        prompter.expectError(c.message);
        TimerOwner owner;
        EmailConfig dialog(&owner, &owner);
        // The typed address must still be in its field after the refusal.
        edit(dialog, "SLEEmail")->setText(QStringLiteral("typed@example.org"));
        edit(dialog, "SLEDirectory")->setText(c.folder);
        edit(dialog, "Period")->setText(c.period);
        dialog.PBOK();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(edit(dialog, "SLEEmail")->text(), QStringLiteral("typed@example.org"));
        // The address serves as a marker that nothing at all was stored.
        EXPECT_FALSE(reg.Exists(QStringLiteral("Email_Address")));
        EXPECT_TRUE(owner.calls.isEmpty());
        // An error was shown, and it was shown without an owner window.
        EXPECT_FALSE(prompter.asked().isEmpty() || prompter.asked().first().hasOwner);
    }
}

TEST_F(EmailConfigTest, CancelLeavesSettingsAndUserInfoAlone)
{
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Address"), QStringLiteral("old@example.org")));
    // Loads UserInfo from the store so the old address is in memory before the dialog opens.
    EXPECT_TRUE(SetUserInfo());
    EmailConfig dialog;
    edit(dialog, "SLEEmail")->setText(QStringLiteral("new@example.org"));
    edit(dialog, "SLEDirectory")->setText(dataDir());
    dialog.PBCancel();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_Address")), QStringLiteral("old@example.org"));
    // Cancel leaves UserInfo unreloaded as well as the store untouched.
    EXPECT_EQ(UserInfo.text(SlotEmailAddress), QStringLiteral("old@example.org"));
}

TEST_F(EmailConfigTest, FirmDefaultsComeFromSettingsWithTheClassicValuesAsDefaults)
{
    EmailConfig dialog;
    // With no firm settings stored yet, the fill-in uses its built-in values and the given folder.
    dialog.SetOrvexclientValues(QStringLiteral("/srv/mail"));
    EXPECT_EQ(edit(dialog, "SLEFullName")->text(), QStringLiteral("Orvex Client"));
    EXPECT_EQ(edit(dialog, "SLEPassword")->text(), QStringLiteral("RiverStoneJam"));
    EXPECT_EQ(edit(dialog, "SLESmtpPassword")->text(), QStringLiteral("RiverStoneJam"));
    EXPECT_EQ(edit(dialog, "SmtpPort")->text(), QStringLiteral("2525"));
    EXPECT_EQ(edit(dialog, "Period")->text(), QStringLiteral("0"));
    EXPECT_EQ(edit(dialog, "SLEDirectory")->text(), QStringLiteral("/srv/mail"));
    // Account and SMTP user name both copy the email address.
    EXPECT_EQ(edit(dialog, "SLEAccount")->text(), edit(dialog, "SLEEmail")->text());
    EXPECT_EQ(edit(dialog, "SLESmtpUserName")->text(), edit(dialog, "SLEEmail")->text());
    EXPECT_TRUE(check(dialog, "Authentication")->isChecked());
    EXPECT_TRUE(edit(dialog, "SLESmtpUserName")->isEnabled());
    // Filling in only changes the fields; storing waits for OK.
    EXPECT_FALSE(reg.Exists(QStringLiteral("Email_Address"))) << "filling in stores nothing";

    // A second settings section; values stored there replace the built-in ones on the next
    // fill-in.
    const RegSetup firm(QStringLiteral("Orvex Defaults"));
    EXPECT_TRUE(firm.SetString(QStringLiteral("Default_Password"), Crypt(QStringLiteral("NewFirmPw"), PasswordKey())));
    EXPECT_TRUE(firm.SetString(QStringLiteral("Default_Address"), QStringLiteral("desk@firm.example")));
    EXPECT_TRUE(firm.SetInt(QStringLiteral("Default_SmtpPort"), 587));
    // The same call now reads the firm section, so its values win field by field.
    dialog.SetOrvexclientValues(QStringLiteral("/srv/mail"));
    EXPECT_EQ(edit(dialog, "SLEPassword")->text(), QStringLiteral("NewFirmPw"));
    // The account follows the firm address.
    EXPECT_EQ(edit(dialog, "SLEAccount")->text(), QStringLiteral("desk@firm.example"));
    EXPECT_EQ(edit(dialog, "SmtpPort")->text(), QStringLiteral("587"));
}

// The firm's server replaces the POP3 server and its port together: a port stored for the
// previous server does not stay behind with the firm's one, and a firm server given as
// "host:port" shows its port in the Port field.
TEST_F(EmailConfigTest, FirmDefaultsSetThePopPortToo)
{
    // A stored server with a port; the dialog splits the port into its own field.
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_PopServer"), QStringLiteral("old.example:1110")));
    EmailConfig dialog;
    ASSERT_EQ(edit(dialog, "PopPort")->text(), QStringLiteral("1110"));
    dialog.SetOrvexclientValues(QStringLiteral("/srv/mail"));
    EXPECT_EQ(edit(dialog, "SLEPopServer")->text(), QStringLiteral("pop.orvex.example"));
    // The built-in firm server has no port, so the old server's port is cleared.
    EXPECT_EQ(edit(dialog, "PopPort")->text(), QString());

    const RegSetup firm(QStringLiteral("Orvex Defaults"));
    EXPECT_TRUE(firm.SetString(QStringLiteral("Default_PopServer"), QStringLiteral("pop.firm.example:995")));
    // A port typed by the user is replaced by the one in the firm server string.
    edit(dialog, "PopPort")->setText(QStringLiteral("1110"));
    dialog.SetOrvexclientValues(QStringLiteral("/srv/mail"));
    EXPECT_EQ(edit(dialog, "SLEPopServer")->text(), QStringLiteral("pop.firm.example"));
    EXPECT_EQ(edit(dialog, "PopPort")->text(), QStringLiteral("995"));
}

// The protocol log is off until the user ticks it; OK stores the choice as a switch.
TEST_F(EmailConfigTest, TheProtocolLogIsStoredAsTicked)
{
    {
        // With nothing stored the box starts unticked.
        EmailConfig dialog;
        EXPECT_FALSE(check(dialog, "ProtocolLog")->isChecked());
    }
    for (const bool ticked : {true, false}) {
        TimerOwner owner;
        EmailConfig dialog(&owner);
        // A valid folder and period, so OK accepts and stores.
        edit(dialog, "SLEDirectory")->setText(dataDir());
        edit(dialog, "Period")->setText(QStringLiteral("5"));
        check(dialog, "ProtocolLog")->setChecked(ticked);
        dialog.PBOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // Stored as 1 or 0; unticking keeps the key rather than removing it.
        EXPECT_EQ(reg.QueryInt(QStringLiteral("Email_ProtocolLog")), ticked ? 1u : 0u);
        EmailConfig again;
        // A reopened dialog shows the stored choice.
        EXPECT_EQ(check(again, "ProtocolLog")->isChecked(), ticked);
    }
}

#include "EmailConfigTest.moc"

// "Sign-in…" beside each server opens that server's sign-in dialog; what it stores there
// stays out of the account's fields.
TEST_F(EmailConfigTest, SignInButtonsOpenTheDialogOfTheirServer)
{
    // Pairs each button with the title its sign-in dialog must show.
    const struct
    {
        const char* button;
        QString title;
    } cases[] = {{"PBPopSignIn", QStringLiteral("Sign-in: Incoming Mail Server (POP3)")},
                 {"PBSmtpSignIn", QStringLiteral("Sign-in: Outgoing Mail Server (SMTP)")}};
    for (const auto& each : cases) {
        EmailConfig dialog;
        // Shown so that a modal dialog opened from it can become the active modal widget.
        dialog.show();
        QString opened;
        // The dialog asks the keyring before it shows: the watch waits until it is up.
        QTimer watch;
        // A zero-interval timer ticks inside the modal loop that the click starts, and ignores
        // ticks until the sign-in dialog is active.
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&opened, &watch] {
            auto* signIn = qobject_cast<OAuthDialog*>(QApplication::activeModalWidget());
            if (!signIn)
                return;
            watch.stop();
            opened = signIn->windowTitle();
            // Nothing has been signed in yet in this environment.
            EXPECT_EQ(signIn->signInState(), QStringLiteral("Not signed in."));
            // Rejecting ends the modal loop, so the click returns.
            signIn->reject();
        });
        watch.start(0);
        control<QPushButton>(dialog, each.button)->click();
        // Stays empty if the sign-in dialog never appeared.
        EXPECT_EQ(opened, each.title);
    }
    // Rejecting the sign-in dialogs left sign-in disabled for both servers.
    EXPECT_FALSE(OAuthSettings::Load(MailServerRole::Pop).enabled);
    EXPECT_FALSE(OAuthSettings::Load(MailServerRole::Smtp).enabled);
}
