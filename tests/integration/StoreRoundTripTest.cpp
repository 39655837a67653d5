// The client's own path through real servers: a message queued in the Outbox goes out
// through MySmtp, comes back through MyPop into the Inbox, and is rebuilt from the index
// with the same fields and attachment bytes.
#include "MailServerTest.h"
#include "StatusOwnerWindow.h"

#include "common/ProgressWindow.h"
#include "platform/mail/MailError.h"
#include "platform/table/DbServer.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"
#include "transfer/MyPop.h"
#include "transfer/MySmtp.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

class StoreRoundTripTest : public MailServerTest
{
protected:
    // Each test gets fresh data files, a storage object and an index, made reachable through
    // MailStorage and MailIndex.
    void SetUp() override
    {
        MailServerTest::SetUp();
        // When the base SetUp skipped the test or failed, nothing more is set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
        m_storage = std::make_unique<MyStorage>();
        MailStorage = m_storage.get();
        m_index = std::make_unique<EmailStore>();
        // The index must be open on the data files before it is used.
        ASSERT_TRUE(m_index->Used());
        EXPECT_TRUE(m_index->SetOrder(EmailStore::OrderBoxDate));
        MailIndex = m_index.get();
    }

    // The globals are cleared before the objects they point to are destroyed.
    void TearDown() override
    {
        MailIndex = nullptr;
        m_index.reset();
        MailStorage = nullptr;
        m_storage.reset();
        TestEnvironment::TearDown();
    }

    void configure(MySmtp& smtp, const QString& password)
    {
        smtp.SetSMTPPORT(static_cast<quint32>(s_servers->smtpPort()));
        smtp.SetSecureSMTP(true);
        smtp.SetUserName(s_servers->user());
        smtp.SetPassword(password);
        smtp.SetTimeOut(10000);
    }

    // Reads the stored file of attachment n and checks that it lies in the storage directory; an
    // unreadable file gives an empty array, so the byte comparison then fails.
    static QByteArray storedBytes(const CEmail& email, int n)
    {
        const QString path = email.GetAttachmentInfo(n, CEmail::AttachPath).toString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), MailStorage->Directory());
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<MyStorage> m_storage;
    std::unique_ptr<EmailStore> m_index;
};

TEST_F(StoreRoundTripTest, QueuedMessageSentAndReceivedThroughTheIndex)
{
    QByteArray binary;
    // 50000 bytes of binary data, far more than the body, so the progress checks below must count
    // the attachment.
    for (int i = 0; i < 50000; ++i)
        binary.append(static_cast<char>((i * 7 + i / 300) & 0xff));
    writeTextFile(tempPath(QStringLiteral("Bilanz 2025.bin")), binary);
    // The text file starts with a lone dot line, as does the body, so dot handling in SMTP and
    // POP3 is exercised both ways.
    writeTextFile(tempPath(QStringLiteral("Notizen ä.txt")), ".\r\nZeile zwei\r\n");

    CEmail composed = MailStorage->CreateNewEmail();
    composed.SetFrom(QStringLiteral("Jörg Müller <joerg@example.de>"));
    // A quoted display name holding a comma, followed by a second recipient, tests address-list
    // splitting.
    composed.SetDestList(QStringLiteral("\"Smith, Ann\" <ann@example.org>, bob@example.net"));
    composed.SetCCList(QStringLiteral("René <rene@example.fr>"));
    composed.SetSubject(QStringLiteral("Grüße – Bilanz ✓"));
    composed.SetBody(QStringLiteral("Hallo Ann,\n.\nanbei die Bilanz.\n"));
    ASSERT_TRUE(composed.AddAttachment(tempPath(QStringLiteral("Bilanz 2025.bin"))));
    ASSERT_TRUE(composed.AddAttachment(tempPath(QStringLiteral("Notizen ä.txt"))));
    // A separate EmailStore queues the message and is closed, so the shared index must read a
    // record that another store wrote.
    EmailStore compose;
    ASSERT_TRUE(compose.AddEmailForTransmission(composed));
    const qint64 queued = compose.RecNo();
    compose.Close();

    // What the sending flow does with the queued record.
    StatusOwnerWindow owner;
    ProgressWindow sending(nullptr, QStringLiteral("Send Email"), QString(), 10000000);
    sending.Show();
    ASSERT_TRUE(MailIndex->GoTo(queued));
    CEmail outgoing = MailIndex->GetEMail();
    // No email is given at construction; SetEmail supplies the record read back from the index.
    MySmtp smtp(&owner, nullptr, smtpEndpoint());
    configure(smtp, s_servers->password());
    smtp.Progress(&sending);
    smtp.SetEmail(&outgoing);
    ASSERT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    // The progress window is detached before it goes out of scope.
    smtp.Progress(nullptr);
    // These steps store what the sending flow stores for a sent record: the generated header, the
    // Sent flag and the box chosen by the sent-box rules.
    EXPECT_TRUE(MailIndex->FieldPut(EmailField::Header, outgoing.MailHeader()));
    EXPECT_TRUE(MailIndex->FieldPut(EmailField::Sent, true));
    EXPECT_TRUE(MailIndex->FieldPut(EmailField::BoxId, MailIndex->ApplySentboxRules(outgoing)));
    ASSERT_TRUE(MailIndex->Commit());
    EXPECT_TRUE(owner.saw(MailStatus::SmtpReply));
    // The progress position must pass the raw attachment size, since the encoded message is
    // larger.
    EXPECT_GT(sending.Position(), static_cast<quint64>(binary.size()));

    // What the receiving flow does.
    ProgressWindow receiving(nullptr, QStringLiteral("Receive"), QString(), 10000000);
    receiving.Show();
    MyPop pop(&owner, popEndpoint());
    pop.Progress(&receiving);
    ASSERT_TRUE(pop.LogOn(s_servers->user(), s_servers->password())) << pop.ErrorMessage().toStdString();
    ASSERT_TRUE(pop.GetStatus());
    ASSERT_GE(pop.MailCount(), 1);
    // The highest message number is taken as the one just sent.
    ASSERT_TRUE(pop.GetMail(pop.MailCount())) << pop.ErrorMessage().toStdString();
    ASSERT_TRUE(MailIndex->AddReceivedEmail(*pop.Email()));
    // The new Inbox record's number is kept before the session is closed.
    const qint64 inbox = MailIndex->RecNo();
    EXPECT_TRUE(pop.DeleteMail(pop.MailCount()));
    EXPECT_TRUE(pop.Disconnect());
    pop.Close();
    pop.Progress(nullptr);
    EXPECT_TRUE(owner.saw(MailStatus::PopReply));
    EXPECT_GT(receiving.Position(), static_cast<quint64>(binary.size()));

    ASSERT_TRUE(MailIndex->GoTo(inbox));
    // The received record is filed in box BOX01.
    EXPECT_EQ(MailIndex->FieldGet(EmailField::BoxId).toString(), QStringLiteral("BOX01"));
    const CEmail received = MailIndex->GetEMail();
    EXPECT_EQ(received.Subject(), composed.Subject());
    EXPECT_EQ(received.From(), composed.From());
    EXPECT_EQ(received.DestList(), composed.DestList());
    EXPECT_EQ(received.CCList(), composed.CCList());
    EXPECT_EQ(received.Body(), composed.Body());
    // The index's To field holds only the first recipient, while DestList keeps both.
    EXPECT_EQ(MailIndex->FieldGet(EmailField::To).toString().trimmed(),
              QStringLiteral("\"Smith, Ann\" <ann@example.org>"));
    ASSERT_EQ(received.AttachmentCount(), 2);
    EXPECT_EQ(received.GetAttachmentInfo(1, CEmail::AttachFileName).toString(), QStringLiteral("Bilanz 2025.bin"));
    EXPECT_EQ(received.GetAttachmentInfo(2, CEmail::AttachFileName).toString(), QStringLiteral("Notizen ä.txt"));
    EXPECT_EQ(storedBytes(received, 1), binary);
    EXPECT_EQ(storedBytes(received, 2), QByteArray(".\r\nZeile zwei\r\n"));

    // Deleting the Inbox record must also remove its attachment files from storage.
    const QString inboxFile = received.GetAttachmentInfo(1, CEmail::AttachPath).toString();
    EXPECT_TRUE(MailIndex->Delete());
    EXPECT_FALSE(QFile::exists(inboxFile));
    ASSERT_TRUE(MailIndex->GoTo(queued));
    // The sent record's attachment files are separate from the Inbox copy's and survive its
    // deletion.
    EXPECT_EQ(storedBytes(MailIndex->GetEMail(), 1), binary) << "the sent copy keeps its own files";
}

TEST_F(StoreRoundTripTest, WrongPasswordFailsOnBothSessions)
{
    StatusOwnerWindow owner;
    MyPop pop(&owner, popEndpoint());
    // A POP log-on with a wrong password must fail as Auth and be reported to the owner as a POP
    // failure.
    EXPECT_FALSE(pop.LogOn(s_servers->user(), QStringLiteral("not the password")));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth) << pop.ErrorMessage().toStdString();
    EXPECT_TRUE(owner.saw(MailStatus::PopFailure));

    CEmail email = MailStorage->CreateNewEmail();
    email.SetFrom(QStringLiteral("joerg@example.de"));
    email.SetDestList(QStringLiteral("ann@example.org"));
    email.SetSubject(QStringLiteral("never delivered"));
    // The same wrong password must make the SMTP session fail as Auth.
    MySmtp smtp(&owner, &email, smtpEndpoint());
    configure(smtp, QStringLiteral("not the password"));
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Auth) << smtp.ErrorMessage().toStdString();
    EXPECT_TRUE(owner.saw(MailStatus::SmtpFailure));
    // No status report may contain the password text.
    for (const auto& report : owner.reports)
        EXPECT_FALSE(report.second.contains(QStringLiteral("not the password")));
}

} // namespace
