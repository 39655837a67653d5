#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestEnvironment.h"

#include "platform/mail/CPop.h"
#include "platform/mail/CStorage.h"
#include "settings/RegSetup.h"

#include <QElapsedTimer>

namespace {

class RecordingPop : public CPop
{
public:
    using CPop::CPop;
    StatusLog log;
    bool InternetStatus(int code, const QString& text) override
    {
        return log.record(code, text, MailStatus::PopYield);
    }
};

class PopSessionTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 0);
    }

    // The dialogue of a plain log-on as ann/secret.
    static void logOnScript(FakeMailServer& server)
    {
        server.send("+OK fake POP3 ready")
            .expect("CAPA")
            .send("+OK capabilities\r\nUSER\r\nUIDL\r\nTOP\r\n.")
            .expect("USER ann")
            .send("+OK")
            .expect("PASS secret")
            .send("+OK logged in");
    }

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
    server.expect("STAT").send("+OK 2 320")
        .expect("LIST").send("+OK 2 messages\r\n1 120\r\n2 200\r\n.")
        .expect("UIDL").send("+OK\r\n1 uid-one\r\n2 uid-two\r\n.")
        .expect("TOP 1 1").send("+OK\r\nFrom: Ann <ann@x.org>\r\nSubject: Hello\r\n\r\nfirst\r\n.")
        .expect("RETR 1").send("+OK 120 octets\r\n" + message() + "....dots\r\n.")
        .expect("DELE 1").send("+OK marked")
        .expect("QUIT").send("+OK bye");
    server.start();

    CStorage storage(dataDir());
    RecordingPop pop(server.hostAndPort(), &storage);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret"))) << pop.ErrorMessage().toStdString();
    EXPECT_TRUE(pop.IsConnected());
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
    const QString top = pop.GetMailTop(1, 1);
    EXPECT_TRUE(top.contains(QStringLiteral("Subject: Hello"))) << top.toStdString();
    EXPECT_FALSE(top.contains(QStringLiteral("first")));
    ASSERT_TRUE(pop.GetMail(1));
    ASSERT_NE(pop.Email(), nullptr);
    EXPECT_EQ(pop.Email()->Subject(), QStringLiteral("Hello"));
    EXPECT_EQ(pop.Email()->Body(), QStringLiteral("first\n.\n..dots\n...dots\n")) << "dot-stuffing is undone once";
    EXPECT_EQ(pop.Email()->Storage(), &storage);
    EXPECT_TRUE(pop.DeleteMail(1));
    EXPECT_TRUE(pop.Disconnect());
    EXPECT_FALSE(pop.IsConnected());
    pop.Close();
    server.finish();

    EXPECT_TRUE(pop.log.texts(MailStatus::PopReply).contains(QStringLiteral("+OK fake POP3 ready")));
    EXPECT_TRUE(pop.log.texts(MailStatus::PopReply).contains(QStringLiteral("+OK marked")));
    EXPECT_FALSE(pop.log.anyTextContains(QStringLiteral("secret"))) << "the password is never reported";
    EXPECT_GT(pop.log.byteTotal(MailStatus::PopBytes), message().size());
    EXPECT_GT(pop.log.yields, 0);
}

TEST_F(PopSessionTest, ErrOnPassFailsTheLogOn)
{
    FakeMailServer server;
    server.send("+OK fake POP3 ready")
        .expect("CAPA").send("+OK\r\nUSER\r\n.")
        .expect("USER ann").send("+OK")
        .expect("PASS secret").send("-ERR [AUTH] Authentication failed");
    server.start();
    RecordingPop pop(server.hostAndPort());
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth);
    EXPECT_FALSE(pop.IsConnected());
    EXPECT_FALSE(pop.GetStatus());
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Network);
    EXPECT_FALSE(pop.log.texts(MailStatus::PopFailure).isEmpty());
    server.finish();
}

TEST_F(PopSessionTest, ErrOnRetrKeepsTheSessionGoing)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("RETR 1").send("-ERR no such message")
        .expect("RETR 2").send("+OK\r\n" + message() + ".")
        .expect("QUIT").send("+OK");
    server.start();
    RecordingPop pop(server.hostAndPort());
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.GetMail(1));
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
    server.expect("RETR 1").send("+OK 500 octets\r\nFrom: ann@x.org\r\nSubject: cut").close();
    server.start();
    RecordingPop pop(server.hostAndPort());
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.GetMail(1));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Network);
    EXPECT_FALSE(pop.IsConnected());
    EXPECT_EQ(pop.Email(), nullptr);
    EXPECT_FALSE(pop.GetMail(2)) << "no second connection behind the owner's back";
    EXPECT_FALSE(pop.DeleteMail(1));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

TEST_F(PopSessionTest, DeleRefused)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("DELE 3").send("-ERR message 3 is locked").expect("QUIT").send("+OK");
    server.start();
    RecordingPop pop(server.hostAndPort());
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_FALSE(pop.DeleteMail(3));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Refused);
    EXPECT_TRUE(pop.ErrorText().contains(QStringLiteral("message 3 is locked")));
    EXPECT_FALSE(pop.DeleteMail(0));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Settings);
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

TEST_F(PopSessionTest, RequiredStlsNotOfferedSendsNoPassword)
{
    RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 1);
    FakeMailServer server;
    server.send("+OK fake POP3 ready").expect("CAPA").send("+OK\r\nUSER\r\nUIDL\r\n.");
    server.start();
    RecordingPop pop(server.hostAndPort());
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Insecure);
    EXPECT_FALSE(pop.IsConnected());
    server.finish();
}

TEST_F(PopSessionTest, StallIsCancelledThroughTheYieldReport)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("RETR 1").stall();
    server.start();
    RecordingPop pop(server.hostAndPort());
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    QElapsedTimer sinceCancel;
    int yieldsAfterCancel = 0;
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
    EXPECT_LT(sinceCancel.elapsed(), 200);
    EXPECT_EQ(yieldsAfterCancel, 0) << "the operation ends at the first false answer";
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Aborted);
    EXPECT_FALSE(pop.IsConnected());
    server.finish();
}

TEST_F(PopSessionTest, SilentServerTimesOut)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("STAT").stall();
    server.start();
    RecordingPop pop(server.hostAndPort());
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    pop.SetTimeOut(300);
    EXPECT_FALSE(pop.GetStatus());
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Timeout);
    EXPECT_GT(pop.log.yields, 3) << "the owner hears from the session while it waits";
    server.finish();
}

TEST_F(PopSessionTest, ServerNamesThatCannotBeUsed)
{
    for (const QString& name : {QStringLiteral("bad host!"), QStringLiteral("host:99999"), QStringLiteral("x/y"),
                                QString()}) {
        RecordingPop pop(name);
        EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret"))) << name.toStdString();
        EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Settings) << name.toStdString();
    }
    RecordingPop pop(QStringLiteral("127.0.0.1:1"));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann\r\nDELE 1"), QStringLiteral("secret")));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Settings);
}

} // namespace
