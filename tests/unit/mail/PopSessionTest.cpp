/*
 * Drives CPop through whole POP3 dialogues against FakeMailServer. Most tests first script the
 * exact commands the client must send and the replies it gets, then start the server and call
 * LogOn and the mail calls in the order of that script. RecordingPop routes every status report
 * into a StatusLog, so tests can check reply texts, notices, failures, byte counts and yields, and
 * can answer yields to cancel. Outcomes are judged by ErrorKind, ErrorText and whether the
 * connection survives. SessionLimits passed to SetLimits shrink the message and throughput bounds
 * so they trip with small test data.
 */
#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CPop.h"
#include "platform/mail/CStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/file.h>
#include <unistd.h>

namespace {

// The exact notice text that the Auto-mode test expects both as ErrorText and as a PopNotice
// report.
const QString kNoEncryption = QStringLiteral(
    "The server offers no encryption; choose None in the configuration to send the password unencrypted.");

// Leaves CPop unchanged except for its status hook, so every report the session makes lands in
// log.
class RecordingPop : public CPop
{
public:
    using CPop::CPop;
    StatusLog log;
    // record gets MailStatus::PopYield along with each report, and the bool it returns is handed
    // back to CPop; the stall test shows that a false answer aborts the running operation.
    bool InternetStatus(int code, const QString& text) override { return log.record(code, text, MailStatus::PopYield); }
};

class PopSessionTest : public TestEnvironment
{
protected:
    void SetUp() override { TestEnvironment::SetUp(); }

    // The dialogue of a plain log-on as ann/secret.
    static void logOnScript(FakeMailServer& server)
    {
        // CAPA lists USER, so the client is expected to log on with USER and PASS; the multi-line
        // reply ends with a lone dot, like the other multi-line answers in these scripts.
        server.send("+OK fake POP3 ready")
            .expect("CAPA")
            .send("+OK capabilities\r\nUSER\r\nUIDL\r\nTOP\r\n.")
            .expect("USER ann")
            .send("+OK")
            .expect("PASS secret")
            .send("+OK logged in");
    }

    // A message whose attachment holds content, base64 in lines of 76; without the final
    // CRLF, which the fake server adds.
    static QByteArray messageWithAttachment(const QByteArray& content)
    {
        // For 30000 bytes of content, base64 gives 40000 characters, cut into 527 lines: 526 of 76
        // and a last one of 24.
        const QByteArray encoded = content.toBase64();
        QByteArray lines;
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            lines += encoded.mid(i, 76) + "\r\n";
        // The boundary b splits a plain text part from the base64 attachment part, and the closing
        // --b-- ends the multipart body.
        return "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nSubject: Big\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
               "--b\r\nContent-Type: application/octet-stream\r\n"
               "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" +
               lines + "--b--";
    }

    // Each line is 98 fill characters plus CRLF, 100 bytes: lines(80, 'h') is 8000 bytes and
    // lines(200, 'e') is 20000, both well past a 4096-byte limit.
    static QByteArray lines(int count, char fill)
    {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QByteArray(98, fill) + "\r\n";
        return text;
    }

    // Every file of the data directory, hidden ones included, as a set so the spool test can
    // compare before and after.
    QSet<QString> dataFiles() const
    {
        const QStringList names = QDir(dataDir()).entryList(QDir::Files | QDir::Hidden);
        return QSet<QString>(names.begin(), names.end());
    }

    // How many files of the data directory this process holds open, named or not yet.
    int filesOpenInDataDir() const
    {
        int count = 0;
        // Canonical path, since the links under /proc/self/fd name resolved paths; the trailing
        // slash keeps a sibling directory with the same leading name from matching.
        const QString prefix = QDir(dataDir()).canonicalPath() + QLatin1Char('/');
        for (const QString& fd :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // readlink adds no terminating NUL, so only length bytes of target are read; a longer
            // link is cut to 4096 bytes.
            char target[4096];
            const ssize_t length =
                ::readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), target, sizeof target);
            if (length > 0 && QString::fromLocal8Bit(target, length).startsWith(prefix))
                ++count;
        }
        return count;
    }

    // The body lines '..' and '...dots' are dot-stuffed as on the wire, so a fetch must strip one
    // leading dot from each.
    static const QByteArray& message()
    {
        static const QByteArray text = "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nSubject: Hello\r\n\r\n"
                                       "first\r\n..\r\n...dots\r\n";
        return text;
    }
};

TEST_F(PopSessionTest, FullSession)
{
    FakeMailServer server;
    logOnScript(server);
    // STAT, LIST, UIDL, TOP, RETR, DELE and QUIT must arrive in this order, so the calls below
    // follow it one to one.
    server.expect("STAT")
        .send("+OK 2 320")
        .expect("LIST")
        .send("+OK 2 messages\r\n1 120\r\n2 200\r\n.")
        .expect("UIDL")
        .send("+OK\r\n1 uid-one\r\n2 uid-two\r\n.")
        .expect("TOP 1 1")
        .send("+OK\r\nFrom: Ann <ann@x.org>\r\nSubject: Hello\r\n\r\nfirst\r\n.")
        .expect("RETR 1")
        .send("+OK 120 octets\r\n" + message() + "....dots\r\n.")
        .expect("DELE 1")
        .send("+OK marked")
        .expect("QUIT")
        .send("+OK bye");
    server.start();

    // The storage goes to the session, and the fetched email must point back to it.
    CStorage storage(dataDir());
    RecordingPop pop(popAt(server.hostAndPort()), &storage);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret"))) << pop.ErrorMessage().toStdString();
    EXPECT_TRUE(pop.IsConnected());
    // GetStatus parses '+OK 2 320' into a count of 2 and a total of 320 bytes.
    ASSERT_TRUE(pop.GetStatus());
    EXPECT_EQ(pop.MailCount(), 2);
    EXPECT_EQ(pop.TotalBytes(), 320);
    const QList<CPop::ListEntry> list = pop.GetList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1).number, 2);
    EXPECT_EQ(list.at(1).size, 200);
    const QList<CPop::IdEntry> ids = pop.GetListIDs();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids.at(0).id, QStringLiteral("uid-one"));
    // TOP 1 1 asks for the headers and one body line; the test expects the returned text to carry
    // the Subject header but not that body line.
    const QString top = pop.GetMailTop(1, 1);
    EXPECT_TRUE(top.contains(QStringLiteral("Subject: Hello"))) << top.toStdString();
    EXPECT_FALSE(top.contains(QStringLiteral("first")));
    ASSERT_TRUE(pop.GetMail(1));
    ASSERT_NE(pop.Email(), nullptr);
    EXPECT_EQ(pop.Email()->Subject(), QStringLiteral("Hello"));
    // On the wire the later lines are '..', '...dots' and '....dots'; stripping one leading dot
    // from each gives '.', '..dots' and '...dots'.
    EXPECT_EQ(pop.Email()->Body(), QStringLiteral("first\n.\n..dots\n...dots\n")) << "dot-stuffing is undone once";
    EXPECT_EQ(pop.Email()->Storage(), &storage);
    EXPECT_TRUE(pop.DeleteMail(1));
    EXPECT_TRUE(pop.Disconnect());
    EXPECT_FALSE(pop.IsConnected());
    pop.Close();
    server.finish();

    // Replies are checked after finish, once the whole dialogue is over; the PopBytes total must
    // exceed the size of message(), which the RETR reply alone already does.
    EXPECT_TRUE(pop.log.texts(MailStatus::PopReply).contains(QStringLiteral("+OK fake POP3 ready")));
    EXPECT_TRUE(pop.log.texts(MailStatus::PopReply).contains(QStringLiteral("+OK marked")));
    EXPECT_FALSE(pop.log.anyTextContains(QStringLiteral("secret"))) << "the password is never reported";
    EXPECT_GT(pop.log.byteTotal(MailStatus::PopBytes), message().size());
    EXPECT_GT(pop.log.yields, 0);
}

TEST_F(PopSessionTest, ErrOnPassFailsTheLogOn)
{
    FakeMailServer server;
    // CAPA answers with USER only, so the client goes on to USER and PASS; the -ERR to PASS is the
    // failure under test.
    server.send("+OK fake POP3 ready")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("USER ann")
        .send("+OK")
        .expect("PASS secret")
        .send("-ERR [AUTH] Authentication failed");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    // An -ERR to PASS is classed as Auth, and the session is left disconnected.
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth);
    EXPECT_FALSE(pop.IsConnected());
    // The next call fails on the missing connection, and ErrorKind is replaced by Network.
    EXPECT_FALSE(pop.GetStatus());
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Network);
    EXPECT_FALSE(pop.log.texts(MailStatus::PopFailure).isEmpty());
    server.finish();
}

TEST_F(PopSessionTest, ErrOnRetrKeepsTheSessionGoing)
{
    FakeMailServer server;
    logOnScript(server);
    // The failed RETR 1 is followed directly by RETR 2 on the same connection, with no new log-on
    // in between.
    server.expect("RETR 1")
        .send("-ERR no such message")
        .expect("RETR 2")
        .send("+OK\r\n" + message() + ".")
        .expect("QUIT")
        .send("+OK");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.GetMail(1));
    // An -ERR reply to RETR is classed as Refused, not Network, and ServerReply keeps the server's
    // line as sent.
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Refused);
    EXPECT_EQ(pop.ServerReply(), QStringLiteral("-ERR no such message"));
    EXPECT_TRUE(pop.IsConnected());
    ASSERT_TRUE(pop.GetMail(2));
    EXPECT_EQ(pop.Email()->Subject(), QStringLiteral("Hello"));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

TEST_F(PopSessionTest, ConnectionDroppedInTheMiddleOfRetr)
{
    FakeMailServer server;
    logOnScript(server);
    // The server claims 500 octets, sends two header lines and then closes without the ending dot.
    server.expect("RETR 1").send("+OK 500 octets\r\nFrom: ann@x.org\r\nSubject: cut").close();
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.GetMail(1));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Network);
    EXPECT_FALSE(pop.IsConnected());
    // The half-read message is not handed out as an Email.
    EXPECT_EQ(pop.Email(), nullptr);
    EXPECT_FALSE(pop.GetMail(2)) << "no second connection behind the owner's back";
    EXPECT_FALSE(pop.DeleteMail(1));
    // Disconnect on a session that has already dropped still reports success.
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

TEST_F(PopSessionTest, DeleRefused)
{
    FakeMailServer server;
    logOnScript(server);
    // The script expects only DELE 3 and QUIT, so DeleteMail(0) must fail without sending
    // anything.
    server.expect("DELE 3").send("-ERR message 3 is locked").expect("QUIT").send("+OK");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.DeleteMail(3));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Refused);
    EXPECT_TRUE(pop.ErrorText().contains(QStringLiteral("message 3 is locked")));
    EXPECT_FALSE(pop.DeleteMail(0));
    // Message number 0 is rejected locally as a Settings error.
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Settings);
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

TEST_F(PopSessionTest, RequiredStlsNotOfferedSendsNoPassword)
{
    FakeMailServer server;
    // The script stops after CAPA, whose list lacks STLS; with StartTls required, no USER or PASS
    // step is scripted.
    server.send("+OK fake POP3 ready").expect("CAPA").send("+OK\r\nUSER\r\nUIDL\r\n.");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort(), TlsMode::StartTls));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    // Insecure marks that the chosen security could not be met, and the connection is closed.
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Insecure);
    EXPECT_FALSE(pop.IsConnected());
    server.finish();
}

// Without a security choice of the user the password never goes out in clear: a server
// that offers no STLS, or refuses it, gets no password, and the failure says what to do.
TEST_F(PopSessionTest, AutoWithoutStlsSendsNoPassword)
{
    // Two servers: one without STLS in CAPA, and one that lists STLS but answers it with -ERR.
    const struct
    {
        const char* name;
        QByteArray capabilities;
        bool stlsRefused;
    } cases[] = {
        {"not offered", "+OK\r\nUSER\r\nUIDL\r\n.", false},
        {"refused", "+OK\r\nSTLS\r\nUSER\r\nUIDL\r\n.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        server.send("+OK fake POP3 ready").expect("CAPA").send(c.capabilities);
        // Only the second case expects STLS, and neither script has a USER or PASS step.
        if (c.stlsRefused)
            server.expect("STLS").send("-ERR TLS not available now");
        server.start();
        RecordingPop pop(popAt(server.hostAndPort(), TlsMode::Auto));
        EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Insecure);
        EXPECT_EQ(pop.ErrorText(), kNoEncryption);
        EXPECT_TRUE(pop.log.texts(MailStatus::PopNotice).contains(kNoEncryption));
        EXPECT_FALSE(pop.IsConnected());
        server.finish();
    }
}

TEST_F(PopSessionTest, StallIsCancelledThroughTheYieldReport)
{
    FakeMailServer server;
    logOnScript(server);
    // stall leaves RETR 1 unanswered, so GetMail keeps waiting until a yield answers false.
    server.expect("RETR 1").stall();
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    QElapsedTimer sinceCancel;
    int yieldsAfterCancel = 0;
    // Answers true until the server reaches the stall; at the first yield during the stall it
    // starts the clock and answers false; any later yield is counted and also answers false.
    pop.log.onYield = [&] {
        if (sinceCancel.isValid()) {
            ++yieldsAfterCancel;
            return false;
        }
        if (server.isStalling())
            sinceCancel.start();
        return !sinceCancel.isValid();
    };
    EXPECT_FALSE(pop.GetMail(1));
    ASSERT_TRUE(sinceCancel.isValid());
    // Less than 200 ms from the false answer to GetMail's return shows the cancel took effect at
    // once, not at a time-out.
    EXPECT_LT(sinceCancel.elapsed(), 200);
    EXPECT_EQ(yieldsAfterCancel, 0) << "the operation ends at the first false answer";
    // A cancel ends as Aborted and drops the connection.
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Aborted);
    EXPECT_FALSE(pop.IsConnected());
    server.finish();
}

TEST_F(PopSessionTest, SilentServerTimesOut)
{
    FakeMailServer server;
    logOnScript(server);
    // STAT gets no reply, so only the time-out can end GetStatus.
    server.expect("STAT").stall();
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    // Set after LogOn, so in this test only the wait for STAT is bounded by 300 ms.
    pop.SetTimeOut(300);
    EXPECT_FALSE(pop.GetStatus());
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Timeout);
    EXPECT_GT(pop.log.yields, 3) << "the owner hears from the session while it waits";
    server.finish();
}

TEST_F(PopSessionTest, ServerNamesThatCannotBeUsed)
{
    // Each name is rejected as Settings: characters a host name cannot hold, a port above 65535, a
    // slash and an empty name; no server is started for them.
    for (const QString& name :
         {QStringLiteral("bad host!"), QStringLiteral("host:99999"), QStringLiteral("x/y"), QString()}) {
        RecordingPop pop(popAt(name));
        EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret"))) << name.toStdString();
        EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Settings) << name.toStdString();
    }
    RecordingPop pop(popAt(QStringLiteral("127.0.0.1:1")));
    // A user name that carries CRLF and a second command is refused as Settings, not as any
    // network kind for this address.
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann\r\nDELE 1"), QStringLiteral("secret")));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Settings);
}

// A message beyond the largest accepted fails on its own: the rest of it is read and thrown
// away, so the session goes on with the next message.
TEST_F(PopSessionTest, MessageLargerThanTheLimitFailsAndTheNextIsFetched)
{
    FakeMailServer server;
    logOnScript(server);
    // RETR 1 carries 8000 bytes of body lines, beyond the 4096-byte limit set below, and RETR 2 is
    // an ordinary message.
    server.expect("RETR 1")
        .send("+OK\r\nSubject: huge\r\n\r\n" + lines(80, 'h') + ".")
        .expect("RETR 2")
        .send("+OK\r\n" + message() + ".")
        .expect("QUIT")
        .send("+OK");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    SessionLimits limits;
    // Set before LogOn; at 4096 bytes, the 8000 bytes of lines(80) exceed it.
    limits.largestMessage = 4096;
    pop.SetLimits(limits);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.GetMail(1));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::TooLarge);
    EXPECT_TRUE(pop.ErrorText().contains(QStringLiteral("too large"))) << pop.ErrorText().toStdString();
    EXPECT_TRUE(pop.log.texts(MailStatus::PopFailure).join(QLatin1Char('\n')).contains(QStringLiteral("too large")));
    EXPECT_EQ(pop.Email(), nullptr);
    // Still connected, so RETR 2 goes out on the same session.
    EXPECT_TRUE(pop.IsConnected());
    ASSERT_TRUE(pop.GetMail(2)) << pop.ErrorMessage().toStdString();
    EXPECT_EQ(pop.Email()->Subject(), QStringLiteral("Hello"));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

// An answer that never ends costs at most the largest message twice over: once kept, once
// thrown away; then the connection is dropped.
TEST_F(PopSessionTest, EndlessMessageEndsAsTooLarge)
{
    FakeMailServer server;
    logOnScript(server);
    // 20000 bytes of body follow with no ending dot, then the server stalls; the expected kind is
    // TooLarge, so size must end the fetch before the 2000 ms time-out.
    server.expect("RETR 1").send("+OK\r\nSubject: endless\r\n\r\n" + lines(200, 'e')).stall();
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    SessionLimits limits;
    limits.largestMessage = 4096;
    pop.SetLimits(limits);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    pop.SetTimeOut(2000);
    EXPECT_FALSE(pop.GetMail(1));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::TooLarge) << pop.ErrorMessage().toStdString();
    EXPECT_TRUE(pop.ErrorText().contains(QStringLiteral("too large"))) << pop.ErrorText().toStdString();
    // Unlike the message that ends, this one leaves the session disconnected, so the next GetMail
    // fails as Network.
    EXPECT_FALSE(pop.IsConnected());
    EXPECT_FALSE(pop.GetMail(2));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Network);
    server.finish();
}

// Beyond the in-memory part a message goes to a temporary file in the store's directory,
// which is gone once the message is parsed; the message comes out whole, its attachment
// decoded into a file of the store that the message holds until it is stored.
TEST_F(PopSessionTest, LargeMessageIsSpooledToATemporaryFile)
{
    QByteArray content;
    // Byte values run through 0 to 250 in steps of 7 modulo 251, so the attachment is binary and
    // any decoding error shows in the comparison below.
    for (int i = 0; i < 30000; ++i)
        content += static_cast<char>((i * 7) % 251);
    FakeMailServer server;
    logOnScript(server);
    server.expect("RETR 1")
        .send("+OK\r\n" + messageWithAttachment(content))
        .trickle(".", 40)
        .expect("QUIT")
        .send("+OK");
    server.start();
    CStorage storage(dataDir());
    RecordingPop pop(popAt(server.hostAndPort()), &storage);
    SessionLimits limits;
    // 1024 bytes kept in memory against a message of about 40 KB forces the spool.
    limits.messageInMemory = 1024;
    pop.SetLimits(limits);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    // Taken after LogOn, so the log-on's own clean-up of spool leftovers is already done.
    const QSet<QString> before = dataFiles();
    int mostFilesOpen = 0;
    // Samples the open files of the data directory at every yield and keeps the largest count.
    pop.log.onYield = [&] {
        mostFilesOpen = std::max(mostFilesOpen, filesOpenInDataDir());
        return true;
    };
    ASSERT_TRUE(pop.GetMail(1)) << pop.ErrorMessage().toStdString();
    EXPECT_EQ(mostFilesOpen, 1) << "the message went to a file while it came in";
    // Once GetMail returns, no file of the directory is held open, the decoded attachment
    // included.
    EXPECT_EQ(filesOpenInDataDir(), 0);
    ASSERT_EQ(pop.Email()->AttachmentCount(), 1);
    const QString decoded = pop.Email()->GetAttachmentInfo(1, CEmail::AttachPath).toString();
    // The only new file is the decoded attachment, and the spool file is gone.
    EXPECT_EQ(dataFiles(), before + QSet<QString>{QFileInfo(decoded).fileName()})
        << "the spool file is removed afterwards";
    EXPECT_EQ(readFile(decoded), content);
    EXPECT_EQ(pop.Email()->Subject(), QStringLiteral("Big"));
    EXPECT_EQ(pop.Email()->Body(), QStringLiteral("see attached"));
    // Size counts the CRLF that the fake server puts after the message, so the expected size is 2
    // bytes more.
    EXPECT_EQ(pop.Email()->Size(), messageWithAttachment(content).size() + 2);
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("out"))));
    // SaveAs writes attachment 1 into out, and the saved copy must match the original bytes too.
    const QString saved = pop.Email()->SaveAs(tempPath(QStringLiteral("out")), QString(), 1);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(readFile(saved), content);
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

// A line longer than any line the session reads fails its message alone, as a message
// that is too large does; the session goes on with the next.
TEST_F(PopSessionTest, OverLongLineFailsItsMessageAlone)
{
    // 17 MiB of 'x' in a single line; no limits are set in this test, yet this line alone is
    // expected to fail the message as too long.
    const QByteArray longLine(17 * 1024 * 1024, 'x');
    FakeMailServer server;
    logOnScript(server);
    server.expect("RETR 1")
        .send("+OK\r\nSubject: long\r\n\r\n" + longLine + "\r\nlast line\r\n.")
        .expect("RETR 2")
        .send("+OK\r\n" + message() + ".")
        .expect("QUIT")
        .send("+OK");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.GetMail(1));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::TooLarge) << pop.ErrorMessage().toStdString();
    EXPECT_TRUE(pop.ErrorText().contains(QStringLiteral("line of the message is too long")))
        << pop.ErrorText().toStdString();
    // The rest of that message is read past, so the session stays connected for RETR 2.
    EXPECT_TRUE(pop.IsConnected());
    ASSERT_TRUE(pop.GetMail(2)) << pop.ErrorMessage().toStdString();
    EXPECT_EQ(pop.Email()->Subject(), QStringLiteral("Hello"));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

// The spool files of a download that was killed are removed at the next log-on; a spool
// file that a running download holds (locked) stays, and so do files of other names.
TEST_F(PopSessionTest, LogOnRemovesTheSpoolFilesOfAKilledDownload)
{
    const QDir folder(dataDir());
    // leftover and running have six-character suffixes, while other has a suffix of a different
    // form; all three hold part of a message.
    const QString leftover = folder.filePath(QStringLiteral("retrieving-a1B2c3.eml"));
    const QString running = folder.filePath(QStringLiteral("retrieving-Zz9yX8.eml"));
    const QString other = folder.filePath(QStringLiteral("retrieving-notes.eml"));
    const QByteArray part = "From: a@x.org\r\n\r\npart of a message\r\n";
    for (const QString& path : {leftover, running, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(part), part.size());
    }
    QFile held(running);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    // An exclusive flock on a second descriptor of running stands for a download still in
    // progress; LOCK_NB makes the assertion fail at once instead of blocking.
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    FakeMailServer server;
    logOnScript(server);
    // The server expects only QUIT after the log-on, so the clean-up must happen inside LogOn.
    server.expect("QUIT").send("+OK");
    server.start();
    CStorage storage(dataDir());
    RecordingPop pop(popAt(server.hostAndPort()), &storage);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    // Checked right after LogOn, before any other call.
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(running));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

// A server that keeps the connection busy with a byte now and then never trips the idle
// time-out; the floor on throughput ends it as timed out. A slow server above the floor
// is left alone.
TEST_F(PopSessionTest, TrickleBelowTheThroughputFloorTimesOut)
{
    struct Case
    {
        const char* name;
        QByteArray command;
        QByteArray prefix;
        QByteArray trickled;
        int everyMs;
        bool timesOut;
    };
    // With floorBytes 10 per 500 ms, a byte every 100 ms gives 5 bytes a window, under the floor,
    // so the first two cases time out. A byte every 5 ms gives 100 a window and passes. Bytes
    // every 100 ms keep the 2000 ms idle time-out from tripping.
    const QList<Case> cases = {
        {"status line", "STAT", QByteArray(), "+OK 2 320 " + QByteArray(30, 's'), 100, true},
        {"message", "RETR 1", "+OK\r\n" + message(), "tail " + QByteArray(30, 'm') + "\r\n.", 100, true},
        {"slow above the floor", "STAT", QByteArray(), "+OK 2 320 " + QByteArray(60, 'f'), 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        logOnScript(server);
        server.expect(c.command);
        if (!c.prefix.isEmpty())
            server.send(c.prefix.chopped(2));
        server.trickle(c.trickled, c.everyMs);
        // Only the case that succeeds reaches QUIT; a session that times out drops the connection
        // instead.
        if (!c.timesOut)
            server.expect("QUIT").send("+OK");
        server.start();
        CStorage storage(dataDir());
        RecordingPop pop(popAt(server.hostAndPort()), &storage);
        SessionLimits limits;
        limits.floorBytes = 10;
        limits.floorWindowMs = 500;
        pop.SetLimits(limits);
        ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        pop.SetTimeOut(2000);
        // The STAT cases go through GetStatus and the message case through GetMail(1).
        const bool done = c.command == "STAT" ? pop.GetStatus() : pop.GetMail(1);
        EXPECT_EQ(done, !c.timesOut) << pop.ErrorMessage().toStdString();
        if (c.timesOut) {
            EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Timeout);
            EXPECT_TRUE(pop.ErrorText().contains(QStringLiteral("timed out"))) << pop.ErrorText().toStdString();
            EXPECT_FALSE(pop.IsConnected());
        } else {
            EXPECT_TRUE(pop.Disconnect());
        }
        server.finish();
    }
}

// The password is masked where the server could echo it, in the log-on exchange; later
// texts stay as the server sent them, even with a one-letter password.
TEST_F(PopSessionTest, PasswordIsMaskedOnlyInTheLogOnExchange)
{
    FakeMailServer server;
    // The server echoes the one-letter password in its reply to USER, and later sends a RETR
    // refusal with 'please', which holds a p.
    server.send("+OK fake POP3 ready")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("USER ann")
        .send("+OK send PASS p")
        .expect("PASS p")
        .send("+OK in")
        .expect("RETR 1")
        .send("-ERR no such message, please retry")
        .expect("QUIT")
        .send("+OK");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("p"))) << pop.ErrorMessage().toStdString();
    // In the log-on exchange the echoed p becomes ****.
    EXPECT_TRUE(pop.log.texts(MailStatus::PopReply).contains(QStringLiteral("+OK send PASS ****")));
    EXPECT_FALSE(pop.GetMail(1));
    EXPECT_EQ(pop.ServerReply(), QStringLiteral("-ERR no such message, please retry"));
    EXPECT_TRUE(pop.ErrorText().contains(QStringLiteral("please retry"))) << pop.ErrorText().toStdString();
    // After the log-on the reply is logged as sent, so the p in please is left alone.
    EXPECT_TRUE(pop.log.texts(MailStatus::PopReply).contains(QStringLiteral("-ERR no such message, please retry")));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

} // namespace
