/*
 * Tests the server settings of EmailConfig: how a stored POP3 "host:port" is shown and saved,
 * choosing a CA file, the list of trusted certificates, and Test Settings. Test Settings connects
 * to scripted FakeMailServer instances on the local machine and shows a Connection Report through
 * a ScriptedPrompter. The dialog reads its settings from RegSetup when it is built and writes them
 * back in PBOK, so a test stores a value, builds the dialog and checks the registry after OK. The
 * server scripts follow the order Test Settings uses: one connection that reads capabilities and
 * quits, then a second that logs on. The report must name what each server offered and how the
 * log-on went, and must never hold the password.
 */
#include "EventLoopWatch.h"
#include "FakeMailServer.h"
#include "ScriptedPrompter.h"
#include "TestCertificate.h"
#include "TestEnvironment.h"

#include "platform/mail/PeerCertificate.h"
#include "platform/mail/TrustedCertificates.h"
#include "settings/EmailConfig.h"
#include "settings/RegSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// The password has a space and a non-ASCII letter, so the scripts check that it is sent as UTF-8,
// and the reports are checked for neither it nor its base64 form.
const QString kPassword = QStringLiteral("pass-Wörd 7");

class EmailConfigServersTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // Points the email directory at the test's data folder before any dialog reads it.
        EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Directory"), dataDir() + QLatin1Char('/')));
    }

    template <typename T> static T* control(EmailConfig& dialog, const char* name)
    {
        T* c = dialog.findChild<T*>(QLatin1String(name));
        // A missing control fails the test but the function still returns nullptr.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QLineEdit* edit(EmailConfig& d, const char* name) { return control<QLineEdit>(d, name); }

    // Fills the dialog for the two fake servers, neither encrypted unless popTls is given.
    static void typeAccount(EmailConfig& dialog, const FakeMailServer& pop, const FakeMailServer& smtp,
                            int popSecurity = 1)
    {
        edit(dialog, "SLEPopServer")->setText(QStringLiteral("127.0.0.1"));
        edit(dialog, "PopPort")->setText(QString::number(pop.port()));
        // With the default index 1 the report shows "security: none"; the certificate test passes
        // 3, with a server that starts TLS at once.
        control<QComboBox>(dialog, "PopSecurity")->setCurrentIndex(popSecurity);
        edit(dialog, "SLEAccount")->setText(QStringLiteral("ann"));
        edit(dialog, "SLEPassword")->setText(kPassword);
        edit(dialog, "SLESmtpServer")->setText(QStringLiteral("127.0.0.1"));
        edit(dialog, "SmtpPort")->setText(QString::number(smtp.port()));
        control<QComboBox>(dialog, "SmtpSecurity")->setCurrentIndex(1);
        control<QCheckBox>(dialog, "Authentication")->setChecked(true);
        edit(dialog, "SLESmtpUserName")->setText(QStringLiteral("ann"));
        edit(dialog, "SLESmtpPassword")->setText(kPassword);
    }

    static void popScript(FakeMailServer& server, const QByteArray& passReply)
    {
        // The first connection reads CAPA twice and quits without logging on; the second gets a
        // CAPA listing only USER, so the log-on goes by USER and PASS.
        const QByteArray capa = "+OK\r\nUSER\r\nUIDL\r\nTOP\r\nSASL PLAIN LOGIN\r\n.";
        server.send("+OK fake POP3 ready")
            .expect("CAPA")
            .send(capa)
            .expect("CAPA")
            .send(capa)
            .expect("QUIT")
            .send("+OK bye")
            .acceptNext()
            .send("+OK fake POP3 ready")
            .expect("CAPA")
            .send("+OK\r\nUSER\r\n.")
            .expect("USER ann")
            .send("+OK")
            .expect("PASS " + kPassword.toUtf8())
            .send(passReply);
        // QUIT follows only an accepted password; after a refusal the script expects nothing more.
        if (passReply.startsWith("+OK"))
            server.expect("QUIT").send("+OK bye");
    }

    static void smtpScript(FakeMailServer& server)
    {
        // The same pattern as the POP3 script, a capability connection and then a log-on
        // connection; the client's AUTH PLAIN response is matched only by its start.
        const QByteArray ehlo = "250-fake.example.org\r\n250-PIPELINING\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN";
        server.send("220 fake ESMTP")
            .expect("EHLO localhost")
            .send(ehlo)
            .expect("QUIT")
            .send("221 bye")
            .acceptNext()
            .send("220 fake ESMTP")
            .expect("EHLO localhost")
            .send(ehlo)
            .expect("AUTH PLAIN")
            .send("334 ")
            .expectPrefix("AGFubgBwYXNz")
            .send("235 accepted")
            .expect("QUIT")
            .send("221 bye");
    }

    const RegSetup reg;
};

struct SplitCase
{
    const char* stored;
    const char* shownHost;
    const char* shownPort;
};

// A stored "host:port" is shown split, and saving joins it again.
TEST_F(EmailConfigServersTest, PopServerIsShownSplitAndStoredJoined)
{
    // A plain name shows an empty port, a bracketed IPv6 address loses its brackets in the field,
    // and text that is no host name is shown unsplit; in every row OK writes back exactly what was
    // stored.
    for (const SplitCase& row :
         {SplitCase{"pop.x.org", "pop.x.org", ""}, SplitCase{"pop.x.org:1995", "pop.x.org", "1995"},
          SplitCase{"[::1]:110", "::1", "110"}, SplitCase{"not a host!", "not a host!", ""}}) {
        SCOPED_TRACE(row.stored);
        EXPECT_TRUE(reg.SetString(QStringLiteral("Email_PopServer"), QLatin1String(row.stored)));
        EmailConfig dialog;
        EXPECT_EQ(edit(dialog, "SLEPopServer")->text(), QLatin1String(row.shownHost));
        EXPECT_EQ(edit(dialog, "PopPort")->text(), QLatin1String(row.shownPort));
        dialog.PBOK();
        EXPECT_EQ(reg.QueryString(QStringLiteral("Email_PopServer")), QLatin1String(row.stored));
    }
    EmailConfig dialog;
    // The trailing spaces are dropped as well, so this saves as pop.y.org:995.
    edit(dialog, "SLEPopServer")->setText(QStringLiteral("pop.y.org:2110  "));
    edit(dialog, "PopPort")->setText(QStringLiteral("995"));
    dialog.PBOK();
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_PopServer")), QStringLiteral("pop.y.org:995"))
        << "the Port field wins over a port in the name";
}

TEST_F(EmailConfigServersTest, CaFileIsChosenAndStored)
{
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_CaFile"), QStringLiteral("/etc/old-ca.pem")));
    ScriptedPrompter prompter;
    prompter.expectOpenFile(QStringLiteral("/srv/private-ca.pem"));
    EmailConfig dialog;
    EXPECT_EQ(edit(dialog, "SLECaFile")->text(), QStringLiteral("/etc/old-ca.pem"));
    control<QPushButton>(dialog, "PBCaFile")->click();
    EXPECT_EQ(prompter.asked().first().caption, QStringLiteral("Select CA File"));
    EXPECT_EQ(prompter.asked().first().text, QStringLiteral("/etc")) << "the chooser starts in the file's folder";
    dialog.PBOK();
    EXPECT_EQ(reg.QueryString(QStringLiteral("Email_CaFile")), QStringLiteral("/srv/private-ca.pem"));
}

TEST_F(EmailConfigServersTest, TrustedCertificateIsListedAndRemoved)
{
    const PeerCertificate first = PeerCertificate::FromPem(TestCertificate::SelfSigned().certificatePem);
    const PeerCertificate second = PeerCertificate::FromPem(
        TestCertificate::SelfSigned(QStringLiteral("smtp.x.org"), QStringLiteral("DNS:smtp.x.org")).certificatePem);
    const TrustedCertificates trusted;
    ASSERT_TRUE(trusted.Store(QStringLiteral("pop.x.org"), 995, first));
    ASSERT_TRUE(trusted.Store(QStringLiteral("smtp.x.org"), 465, second));

    EmailConfig dialog;
    auto* list = control<QListWidget>(dialog, "TrustedCertificates");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("pop.x.org:995  CN=127.0.0.1"));
    EXPECT_TRUE(list->item(1)->toolTip().contains(second.Sha256Fingerprint()));
    list->setCurrentRow(0);
    // Removing the current row deletes the stored trust for that host and port at once and leaves
    // the other entry.
    control<QPushButton>(dialog, "PBRemoveCertificate")->click();
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("smtp.x.org:465")));
    EXPECT_TRUE(trusted.Find(QStringLiteral("pop.x.org"), 995).isNull());
    EXPECT_EQ(trusted.Find(QStringLiteral("smtp.x.org"), 465), second);
    dialog.PBCancel();
    EXPECT_TRUE(trusted.Find(QStringLiteral("pop.x.org"), 995).isNull()) << "a removal does not wait for OK";
}

TEST_F(EmailConfigServersTest, TestSettingsReportsBothServersWithoutThePassword)
{
    FakeMailServer pop;
    popScript(pop, "+OK logged in");
    pop.start();
    FakeMailServer smtp;
    smtpScript(smtp);
    smtp.start();
    ScriptedPrompter prompter;
    // Only the report is scripted, so Test Settings must raise no other box.
    prompter.expectText(QStringLiteral("Connection Report"));

    EmailConfig dialog;
    typeAccount(dialog, pop, smtp);
    control<QPushButton>(dialog, "PBTest")->click();
    pop.finish();
    smtp.finish();

    // The report is split into lines and each expected line must match one of them whole.
    const QString report = prompter.asked().last().text;
    for (const QString& line :
         {QStringLiteral("POP3 server"), QStringLiteral("Server: 127.0.0.1, port %1, security: none").arg(pop.port()),
          QStringLiteral("Address reached: 127.0.0.1 port %1").arg(pop.port()),
          QStringLiteral("TLS: none, the connection is not encrypted"), QStringLiteral("Capabilities (CAPA):"),
          QStringLiteral("  SASL PLAIN LOGIN"), QStringLiteral("UIDL: yes"), QStringLiteral("PIPELINING: no"),
          QStringLiteral("Authentication mechanisms: USER, PLAIN, LOGIN"),
          QStringLiteral("Log-on as \"ann\": succeeded"), QStringLiteral("SMTP server"),
          QStringLiteral("Address reached: 127.0.0.1 port %1").arg(smtp.port()), QStringLiteral("Capabilities (EHLO):"),
          QStringLiteral("  PIPELINING"), QStringLiteral("PIPELINING: yes"),
          QStringLiteral("Authentication mechanisms: PLAIN, LOGIN")})
        EXPECT_TRUE(report.split(QLatin1Char('\n')).contains(line)) << line.toStdString() << "\n"
                                                                    << report.toStdString();
    // Both the POP3 and the SMTP log-on succeeded.
    EXPECT_EQ(report.count(QStringLiteral("Log-on as \"ann\": succeeded")), 2);
    EXPECT_FALSE(report.contains(kPassword));
    EXPECT_FALSE(report.contains(QString::fromLatin1(kPassword.toUtf8().toBase64())));
    // Test Settings uses the typed values without writing them to the registry.
    EXPECT_TRUE(reg.QueryString(QStringLiteral("Email_PopServer")).isEmpty()) << "nothing is stored";
}

TEST_F(EmailConfigServersTest, TestSettingsNamesARefusedLogOn)
{
    FakeMailServer pop;
    popScript(pop, "-ERR [AUTH] Authentication failed");
    pop.start();
    FakeMailServer smtp;
    smtpScript(smtp);
    smtp.start();
    ScriptedPrompter prompter;
    prompter.expectText(QStringLiteral("Connection Report"));
    EmailConfig dialog;
    typeAccount(dialog, pop, smtp);
    dialog.PBTest();
    pop.finish();
    smtp.finish();
    const QString report = prompter.asked().last().text;
    EXPECT_TRUE(report.contains(QStringLiteral(
        "Log-on as \"ann\": failed. The server rejected the user name or password (log-on by USER/PASS).")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(kPassword));
}

// A self-signed certificate met by the test is offered for trust, and the server is tested
// again once it is trusted.
TEST_F(EmailConfigServersTest, TestSettingsOffersAnUntrustedCertificate)
{
    const TestCertificate certificate = TestCertificate::SelfSigned();
    FakeMailServer pop;
    // The first connection only presents the certificate; after the scripted Yes trusts it, a
    // capability connection and a log-on connection both run over TLS.
    pop.tlsRefused(certificate.certificatePem, certificate.keyPem)
        .acceptNext()
        .startTls(certificate.certificatePem, certificate.keyPem);
    const QByteArray capa = "+OK\r\nUSER\r\nUIDL\r\n.";
    pop.send("+OK ready")
        .expect("CAPA")
        .send(capa)
        .expect("CAPA")
        .send(capa)
        .expect("QUIT")
        .send("+OK bye")
        .acceptNext()
        .startTls(certificate.certificatePem, certificate.keyPem)
        .send("+OK ready")
        .expect("CAPA")
        .send(capa)
        .expect("USER ann")
        .send("+OK")
        .expect("PASS " + kPassword.toUtf8())
        .send("+OK in")
        .expect("QUIT")
        .send("+OK bye");
    pop.start();
    FakeMailServer smtp;
    smtpScript(smtp);
    smtp.start();
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Untrusted Certificate"), std::nullopt, Prompter::Answer::Yes);
    prompter.expectText(QStringLiteral("Connection Report"));

    EmailConfig dialog;
    typeAccount(dialog, pop, smtp, 3);
    dialog.PBTest();
    pop.finish();
    smtp.finish();
    const QString report = prompter.asked().last().text;
    const PeerCertificate presented = PeerCertificate::FromPem(certificate.certificatePem);
    for (const QString& line :
         {QStringLiteral("Certificate subject: CN=127.0.0.1"), QStringLiteral("Certificate issuer: CN=127.0.0.1"),
          QStringLiteral("Certificate SHA-256 fingerprint: ") + presented.Sha256Fingerprint(),
          QStringLiteral("Certificate trusted: yes, it is the certificate trusted for this server"),
          QStringLiteral("Log-on as \"ann\": succeeded")})
        EXPECT_TRUE(report.split(QLatin1Char('\n')).contains(line)) << line.toStdString() << "\n"
                                                                    << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Certificate expires: ")));
    EXPECT_TRUE(report.contains(QStringLiteral("TLS: TLSv1.")));
    // Accepting the certificate adds it to the trusted list shown in the dialog.
    EXPECT_EQ(control<QListWidget>(dialog, "TrustedCertificates")->count(), 1);
}

enum class Misbehaviour { Silent, Slow, DropsAfterGreeting };

struct MisbehavingServerCase
{
    const char* name;
    bool pop; // the POP3 server misbehaves, else the SMTP server
    Misbehaviour misbehaviour;
};

// While a server keeps the test waiting the windows keep painting (a timer must keep firing)
// and the progress window's Cancel ends the test within a second, without a report; a
// server that drops the connection is reported.
TEST_F(EmailConfigServersTest, TestSettingsKeepsTheWindowsAliveAndCancels)
{
    for (const MisbehavingServerCase& row :
         {MisbehavingServerCase{"silent POP3", true, Misbehaviour::Silent},
          MisbehavingServerCase{"POP3 at one byte a second", true, Misbehaviour::Slow},
          MisbehavingServerCase{"POP3 dropping after the greeting", true, Misbehaviour::DropsAfterGreeting},
          MisbehavingServerCase{"silent SMTP", false, Misbehaviour::Silent},
          MisbehavingServerCase{"SMTP at one byte a second", false, Misbehaviour::Slow},
          MisbehavingServerCase{"SMTP dropping after the greeting", false, Misbehaviour::DropsAfterGreeting}}) {
        SCOPED_TRACE(row.name);
        FakeMailServer pop;
        FakeMailServer smtp;
        // bad is whichever server this row makes misbehave; the other one is scripted only if the
        // test gets that far.
        FakeMailServer& bad = row.pop ? pop : smtp;
        const QByteArray greeting = row.pop ? "+OK fake POP3 ready" : "220 fake ESMTP";
        switch (row.misbehaviour) {
        case Misbehaviour::Silent: bad.stall(); break;
        // The greeting arrives one byte at a time, a second apart, so the client is kept waiting.
        case Misbehaviour::Slow: bad.trickle(greeting, 1000); break;
        case Misbehaviour::DropsAfterGreeting: bad.send(greeting).close(); break;
        }
        // Silent and slow servers keep the test waiting until Cancel; a dropped connection ends it
        // with a report.
        const bool waits = row.misbehaviour != Misbehaviour::DropsAfterGreeting;
        // The good server is reached only when the bad one does not end the test.
        if (!row.pop)
            popScript(pop, "+OK logged in");
        // POP3 is tested before SMTP: a waiting POP3 server is cancelled before SMTP is reached,
        // so in those rows the SMTP server is neither scripted nor started.
        if (row.pop && !waits)
            smtpScript(smtp);
        pop.start();
        if (!row.pop || !waits)
            smtp.start();
        ScriptedPrompter prompter;
        if (!waits)
            prompter.expectText(QStringLiteral("Connection Report"));
        EmailConfig dialog;
        typeAccount(dialog, pop, smtp);
        // Only rows that wait give the watch the callback that presses the progress window's
        // Cancel; a dropped connection needs no press.
        EventLoopWatch watch(5, waits ? &EventLoopWatch::pressProgressCancel : std::function<bool()>());
        dialog.PBTest();
        // Read right after PBTest returns, the longest gap between timer firings shows whether
        // events kept running while the test waited; it must stay under 500 ms.
        const qint64 longestGap = watch.longestGapMs();
        pop.finish();
        smtp.finish();
        EXPECT_LT(longestGap, 500);
        if (waits) {
            EXPECT_TRUE(watch.pressed());
            if (watch.pressed()) {
                // Cancel must end the test within a second of the press.
                EXPECT_LT(watch.sincePressMs(), 1000);
            }
            EXPECT_TRUE(prompter.asked().isEmpty()) << "a cancelled test reports nothing";
        } else {
            ASSERT_FALSE(prompter.asked().isEmpty());
            // The dropped connection is reported as lost.
            EXPECT_TRUE(prompter.asked().last().text.contains(
                QStringLiteral("Connection: failed. The connection to the server was lost.")))
                << prompter.asked().last().text.toStdString();
        }
    }
}

} // namespace
