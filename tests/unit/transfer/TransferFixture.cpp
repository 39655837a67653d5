/*
 * Builds each transfer test's world: SetUp points the global MailStorage and MailIndex at a store
 * and index the fixture owns, clears every user setting slot and sets the "ann"/"secret" account,
 * and TearDown clears those globals before freeing what they point at. The script helpers queue on
 * a FakeMailServer the lines a POP3 conversation should exchange, all built from message() so that
 * listed sizes and retrieved bodies agree.
 */
#include "TransferFixture.h"

#include "platform/mail/CEmail.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

bool FakeMainWindow::anyReportContaining(const QString& text) const
{
    for (const auto& report : reports)
        if (report.second.contains(text))
            return true;
    return false;
}

void TransferFixture::SetUp()
{
    TestEnvironment::SetUp();
    RegSetup reg;
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_PopSecurity"), 0));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_SmtpSecurity"), 0));
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    m_storage = std::make_unique<MyStorage>(tempPath(QStringLiteral("no-such-root")));
    MailStorage = m_storage.get();
    m_index = std::make_unique<EmailStore>();
    // If the index cannot be used, the test stops here, before MailIndex is set.
    ASSERT_TRUE(m_index->Used());
    EXPECT_TRUE(m_index->SetOrder(EmailStore::OrderBoxDate));
    MailIndex = m_index.get();
    // Slots run from 1 to SlotCount; each is emptied so a test starts from the same settings
    // whatever the previous one set.
    for (int slot = 1; slot <= UserSettings::SlotCount; ++slot)
        UserInfo.set(slot, QVariant());
    UserInfo.set(SlotAccount, QStringLiteral("ann"));
    UserInfo.set(SlotPassword, QStringLiteral("secret"));
    UserInfo.set(SlotInspectHeaders, false);
    UserInfo.set(SlotDeleteDownloads, false);
}

void TransferFixture::TearDown()
{
    // The globals are cleared before the objects they point at are destroyed.
    MailIndex = nullptr;
    m_index.reset();
    MailStorage = nullptr;
    m_storage.reset();
    UserInfo.clear();
    TestEnvironment::TearDown();
}

void TransferFixture::usePop(const QString& hostAndPort, bool deleteOnServer)
{
    UserInfo.set(SlotPopServer, hostAndPort);
    UserInfo.set(SlotDeleteDownloads, deleteOnServer);
}

void TransferFixture::useSmtp(quint16 port)
{
    UserInfo.set(SlotSmtpServer, QStringLiteral("127.0.0.1"));
    UserInfo.set(SlotSmtpPort, quint32(port));
    UserInfo.set(SlotSmtpAuth, false);
}

QByteArray TransferFixture::message(const QString& subject)
{
    return "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nDate: Mon, 7 Dec 2026 10:15:00 +0000\r\nSubject: " +
           subject.toUtf8() + "\r\n\r\nBody of " + subject.toUtf8() + "\r\n";
}

void TransferFixture::logOnScript(FakeMailServer& server)
{
    server.send("+OK fake POP3 ready")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\nUIDL\r\n.")
        .expect("USER ann")
        .send("+OK")
        .expect("PASS secret")
        .send("+OK logged in");
}

void TransferFixture::pipeliningLogOnScript(FakeMailServer& server)
{
    server.send("+OK fake POP3 ready")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.")
        .expect("USER ann")
        .send("+OK")
        .expect("PASS secret")
        .send("+OK logged in");
}

void TransferFixture::listScript(FakeMailServer& server, const QStringList& subjects)
{
    QByteArray uidl = "+OK";
    QByteArray list = "+OK";
    qint64 total = 0;
    for (int i = 0; i < subjects.size(); ++i) {
        // The size is that of the exact bytes retrScript sends, so LIST and the STAT total match
        // the retrieval; subjects {"a","b"} give UIDL lines "1 uid-a" and "2 uid-b".
        const qint64 size = message(subjects.at(i)).size();
        total += size;
        uidl += "\r\n" + QByteArray::number(i + 1) + " uid-" + subjects.at(i).toUtf8();
        list += "\r\n" + QByteArray::number(i + 1) + ' ' + QByteArray::number(size);
    }
    server.expect("STAT").send("+OK " + QByteArray::number(subjects.size()) + ' ' + QByteArray::number(total));
    // With no subjects the server answers STAT with "+OK 0 0" and expects no UIDL or LIST.
    if (subjects.isEmpty())
        return;
    server.expect("UIDL").send(uidl + "\r\n.").expect("LIST").send(list + "\r\n.");
}

void TransferFixture::retrScript(FakeMailServer& server, int n, const QString& subject)
{
    // message() ends with CRLF, so the appended "." forms the terminating line of the multi-line
    // reply.
    server.expect("RETR " + QByteArray::number(n)).send("+OK\r\n" + message(subject) + ".");
}

QStringList TransferFixture::subjectsIn(const QString& mailbox) const
{
    EmailStore store;
    QStringList subjects;
    // A separate EmailStore reads records 1 to LastRec; deleted records are skipped and fields are
    // compared after trimming.
    for (qint64 rec = 1; rec <= store.LastRec(); ++rec) {
        EXPECT_TRUE(store.GoTo(rec));
        if (!store.Deleted() && store.FieldGet(EmailField::BoxId).toString().trimmed() == mailbox)
            subjects << store.FieldGet(EmailField::Subject).toString().trimmed();
    }
    return subjects;
}

qint64 TransferFixture::queue(const QString& subject, const QString& to)
{
    CEmail email = MailStorage->CreateNewEmail();
    email.SetFrom(QStringLiteral("Ann <ann@x.org>"));
    email.SetDestList(to);
    email.SetSubject(subject);
    email.SetBody(QStringLiteral("Body of ") + subject + QLatin1Char('\n'));
    const qint64 recNo = MailIndex->AddEmailForTransmission(email);
    // A failed add is reported with the store's error, but its record number is still returned.
    EXPECT_GT(recNo, 0) << MailIndex->StoreError().toStdString();
    return recNo;
}
