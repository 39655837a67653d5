/*
 * Tests how EmailStore stores messages as table records and attachment files, and reads them back.
 * Storing a received or queued message fills the record's fields and copies its attachments into
 * files the store owns. GetEMail rebuilds the message from the current record, and Delete removes
 * the record's files and marks it deleted. A failed store appends nothing. The tests read the
 * record the store stands on right after each Add, and check the kept files through the fixture's
 * storeFiles, storedContent and readFile.
 */
#include "StoreFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

using namespace EmailField;

class EmailStoreTest : public StoreFixture
{
protected:
    // A field of the current record without its blank padding.
    QString text(const QString& field) { return store().FieldGet(field).toString().trimmed(); }

    // A message as the compose window fills it, with one attached file per content.
    CEmail composed(const QList<QByteArray>& contents)
    {
        // Each content is written to file1.bin, file2.bin and so on under the temp path, and
        // attached in that order. A failed attach is reported, but the message is still returned.
        CEmail email = MailStorage->CreateNewEmail();
        email.SetFrom(QStringLiteral("Ann Smith <ann@x.org>"));
        email.SetDestList(QStringLiteral("\"Doe, Bob\" <bob@y.org>; carl@z.org"));
        email.SetSubject(QStringLiteral("Quarterly figures"));
        email.SetBody(QStringLiteral("See the files.\n"));
        for (int i = 0; i < contents.size(); ++i) {
            const QString file = tempPath(QStringLiteral("file%1.bin").arg(i + 1));
            writeTextFile(file, contents.at(i));
            EXPECT_TRUE(email.AddAttachment(file));
        }
        return email;
    }

    // Record numbers that a scan of the whole table in BOXDATE order sees.
    QList<qint64> scan()
    {
        // ClearOrderScope comes first, so no earlier order or scope limits the walk. The loop
        // stops when GoTop or Skip finds no further record.
        QList<qint64> seen;
        store().ClearOrderScope();
        for (bool more = store().GoTop(); more; more = store().Skip())
            seen.append(store().RecNo());
        return seen;
    }
};

TEST_F(EmailStoreTest, ReceivedMessageFillsEveryField)
{
    CEmail email(sample(QStringLiteral("multipart-nested.eml")), MailStorage);
    ASSERT_TRUE(store().AddReceivedEmail(email));
    ASSERT_GT(store().RecNo(), 0) << "committed";

    // A second store reads the record, which shows it reached the table and not just the first
    // store's buffer.
    EmailStore other;
    ASSERT_TRUE(other.GoTo(store().RecNo()));
    const auto field = [&](const QString& name) { return other.FieldGet(name); };
    // BOX01 is where received mail goes. Date and Time are today's date and a clock time when
    // stored, not the message's own date.
    EXPECT_EQ(field(BoxId).toString(), QStringLiteral("BOX01"));
    EXPECT_EQ(field(Date).toDate(), QDate::currentDate());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(field(Time).toString()).hasMatch());
    EXPECT_EQ(field(User).toString().trimmed(), QStringLiteral("ADMIN"));
    EXPECT_EQ(field(To).toString().trimmed(), email.DestList().first());
    // The From field holds only the sender's display name.
    EXPECT_EQ(field(From).toString().trimmed(), QStringLiteral("Jörg Müller"));
    EXPECT_TRUE(field(Unread).toBool());
    EXPECT_EQ(field(Subject).toString().trimmed(), QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(field(Priority).toInt(), 2);
    // Size is the byte count of the raw sample as received.
    EXPECT_EQ(field(Size).toLongLong(), sample(QStringLiteral("multipart-nested.eml")).size());
    EXPECT_EQ(other.MailSize(), field(Size).toLongLong());
    EXPECT_EQ(field(Header).toString(), email.MailHeader());
    EXPECT_EQ(field(Body).toString(), email.Body());
    EXPECT_EQ(field(BodyHtml).toString(), email.BodyHtml());
    EXPECT_TRUE(field(HasAttachments).toBool());
    EXPECT_EQ(field(Attachments).toString(), email.AttachmentInfo());
    EXPECT_FALSE(field(Sent).toBool());
    // One stored file per attachment; the second keeps its 256 bytes.
    EXPECT_EQ(storeFiles().size(), 2);
    EXPECT_EQ(storedContent(email, 2).size(), 256);
}

TEST_F(EmailStoreTest, EmptyToNoPlainBodyAndNoAttachmentsLeaveTheirFieldsEmpty)
{
    // A message with only an HTML body, no recipient and no attachment.
    CEmail email = MailStorage->CreateNewEmail();
    email.SetFrom(QStringLiteral("news@example.com"));
    email.SetSubject(QStringLiteral("HTML only"));
    email.SetBodyHtml(QStringLiteral("<p>hi</p>"));
    ASSERT_TRUE(store().AddReceivedEmail(email));
    EXPECT_EQ(text(To), QString());
    EXPECT_EQ(text(Body), QString());
    EXPECT_FALSE(store().FieldGet(HasAttachments).toBool());
    EXPECT_EQ(text(Attachments), QString());

    const CEmail again = store().GetEMail();
    EXPECT_TRUE(again.Body().isEmpty());
    EXPECT_EQ(again.BodyHtml(), QStringLiteral("<p>hi</p>"));
    EXPECT_EQ(again.AttachmentCount(), 0);
    // Deleting a record that has no attachments leaves no store files behind.
    EXPECT_TRUE(store().Delete());
    EXPECT_TRUE(store().Deleted());
    EXPECT_TRUE(storeFiles().isEmpty());
}

TEST_F(EmailStoreTest, QueuedMessageBuildsItsHeaderAndStandsOnTheNewRecord)
{
    // Two attachments, one short and one of 3000 bytes, so both sizes are stored and read back.
    CEmail email = composed({"alpha", QByteArray(3000, 'b')});
    ASSERT_TRUE(store().AddEmailForTransmission(email));
    EXPECT_EQ(store().RecNo(), store().LastRec());
    EXPECT_EQ(text(BoxId), QStringLiteral("BOX02"));
    EXPECT_FALSE(store().FieldGet(Unread).toBool());
    // Only the first recipient goes into To, quoted as typed, so the comma inside the quotes does
    // not split it.
    EXPECT_EQ(text(To), QStringLiteral("\"Doe, Bob\" <bob@y.org>"));
    EXPECT_EQ(text(From), QStringLiteral("Ann Smith"));
    // The header is built before storing, so the record holds a Subject line.
    EXPECT_TRUE(text(Header).contains(QStringLiteral("Subject: Quarterly figures"))) << "header built before storing";
    EXPECT_EQ(storeFiles().size(), 2);
    // Storing copies the user's file; the source stays where it was.
    EXPECT_EQ(readFile(tempPath(QStringLiteral("file1.bin"))), QByteArray("alpha")) << "the user's file stays";

    const CEmail again = store().GetEMail();
    EXPECT_EQ(again.Storage(), MailStorage);
    EXPECT_EQ(again.Subject(), QStringLiteral("Quarterly figures"));
    // The rebuilt message gives the bare address, while the From field holds the display name.
    EXPECT_EQ(again.FromAddress(), QStringLiteral("ann@x.org"));
    EXPECT_EQ(again.DestList(), email.DestList());
    EXPECT_EQ(again.Body(), QStringLiteral("See the files.\n"));
    ASSERT_EQ(again.AttachmentCount(), 2);
    EXPECT_EQ(again.GetAttachmentInfo(1, CEmail::AttachFileName).toString(), QStringLiteral("file1.bin"));
    EXPECT_EQ(storedContent(again, 1), QByteArray("alpha"));
    EXPECT_EQ(storedContent(again, 2), QByteArray(3000, 'b'));
}

TEST_F(EmailStoreTest, DeleteRemovesEveryAttachmentFileAndMarksTheRecord)
{
    CEmail keep = composed({"keep me"});
    ASSERT_TRUE(store().AddEmailForTransmission(keep));
    const qint64 kept = store().RecNo();
    CEmail doomed = composed({"one", "two", "three"});
    ASSERT_TRUE(store().AddEmailForTransmission(doomed));
    const qint64 deleted = store().RecNo();
    ASSERT_EQ(store().GetEMail().AttachmentCount(), 3);
    // Three attachments plus the one of the kept record make four files.
    ASSERT_EQ(storeFiles().size(), 4);

    EXPECT_TRUE(store().Delete());
    EXPECT_TRUE(store().Deleted());
    // Only the kept record's file remains, and the scan skips the deleted record.
    EXPECT_EQ(storeFiles().size(), 1);
    EXPECT_EQ(scan(), QList<qint64>{kept}) << "record " << deleted << " is skipped";
    ASSERT_TRUE(store().GoTo(kept));
    EXPECT_EQ(storedContent(store().GetEMail(), 1), QByteArray("keep me"));
}

// Send again after a failed send stores the same message twice: each record must own its
// files, or deleting one would take the other's attachments.
TEST_F(EmailStoreTest, SameMessageStoredTwiceOwnsSeparateFiles)
{
    // The same message is stored twice without changes in between.
    CEmail email = composed({"shared bytes"});
    ASSERT_TRUE(store().AddEmailForTransmission(email));
    const qint64 first = store().RecNo();
    ASSERT_TRUE(store().AddEmailForTransmission(email));
    const qint64 second = store().RecNo();
    ASSERT_NE(first, second);
    // One file per record, not one shared file.
    EXPECT_EQ(storeFiles().size(), 2);

    ASSERT_TRUE(store().GoTo(first));
    EXPECT_TRUE(store().Delete());
    ASSERT_TRUE(store().GoTo(second));
    // Deleting the first record leaves the second's copy intact.
    EXPECT_EQ(storedContent(store().GetEMail(), 1), QByteArray("shared bytes"));
}

TEST_F(EmailStoreTest, RebuiltMessageStoredAgainGetsItsOwnFiles)
{
    // The rebuilt message refers to the store's own files. Storing it again makes new copies, four
    // files for two records, and deleting one record removes only its two.
    CEmail received(sample(QStringLiteral("escape-name.eml")), MailStorage);
    ASSERT_TRUE(store().AddReceivedEmail(received));
    CEmail rebuilt = store().GetEMail();
    ASSERT_TRUE(store().AddReceivedEmail(rebuilt));
    EXPECT_EQ(storeFiles().size(), 4);
    EXPECT_TRUE(store().Delete());
    EXPECT_EQ(storeFiles().size(), 2);
}

TEST_F(EmailStoreTest, MailboxRules)
{
    CEmail any(sample(QStringLiteral("alternative.eml")), MailStorage);
    // The sent-box rule gives BOX04 both for a parsed message and for an empty CEmail.
    EXPECT_EQ(store().ApplySentboxRules(any), QStringLiteral("BOX04"));
    EXPECT_EQ(store().ApplySentboxRules(CEmail()), QStringLiteral("BOX04"));
    EXPECT_EQ(store().ApplyInboxRules(), QStringLiteral("BOX01"));
}

TEST_F(EmailStoreTest, AttachmentsThatCannotBeStoredAppendNothing)
{
    // The attachment's source file is deleted before storing: the store fails, appends no record
    // and leaves an error on the storage.
    CEmail email = composed({"content"});
    QFile::remove(tempPath(QStringLiteral("file1.bin")));
    const qint64 before = store().LastRec();
    EXPECT_FALSE(store().AddReceivedEmail(email));
    EXPECT_EQ(store().LastRec(), before);
    EXPECT_FALSE(MailStorage->LastError().isEmpty());

    // Parsed without a storage, and with MailStorage cleared, so there is nowhere to put the
    // attachments.
    CEmail parsed(sample(QStringLiteral("escape-name.eml")), nullptr);
    MyStorage* const storage = MailStorage;
    MailStorage = nullptr;
    EXPECT_FALSE(store().AddReceivedEmail(parsed)) << "no store for the attachments";
    // Restored before the next checks so that the rest of the test and teardown use the real
    // storage.
    MailStorage = storage;
    EXPECT_EQ(store().LastRec(), before);
    // Neither failed attempt left copied files.
    EXPECT_TRUE(storeFiles().isEmpty());
}

} // namespace

namespace {

// A received message with one attachment of the given name, in Internet format.
QByteArray messageWithAttachmentNamed(const QString& name)
{
    // The name goes into a filename* parameter as UTF-8 with percent encoding, so any name
    // survives the header. The base64 part is the content the test expects to read back.
    return "From: ann@x.org\r\nTo: bob@y.org\r\nSubject: named\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''" +
           QUrl::toPercentEncoding(name) + "\r\n\r\naGVsbG8=\r\n--b--\r\n";
}

// Whatever name the store gives an attachment's file, the stored message reads it back.
TEST_F(EmailStoreTest, LongAttachmentNamesAreReadBackFromTheStore)
{
    // Names from 198 to 254 UTF-8 bytes, with and without an extension.
    const QStringList names = {
        QString(250, QLatin1Char('a')) + QStringLiteral(".pdf"),
        QString(70, QChar(0x6587)) + QStringLiteral(".txt"),  // 210 bytes of CJK
        QString(100, QChar(0x0434)) + QStringLiteral(".doc"), // 200 bytes of Cyrillic
        QString(198, QLatin1Char('b')),
    };
    // The folder SaveAs writes into.
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("out"))));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        CEmail email(messageWithAttachmentNamed(name), MailStorage);
        ASSERT_EQ(email.AttachmentCount(), 1);
        ASSERT_TRUE(store().AddReceivedEmail(email));
        const CEmail stored = store().GetEMail();
        ASSERT_EQ(stored.AttachmentCount(), 1);
        // The stored attachment's path is found again from the record whatever name the store gave
        // its file.
        const QString path = stored.GetAttachmentInfo(1, CEmail::AttachPath).toString();
        EXPECT_FALSE(path.isEmpty()) << "the stored file is found again";
        EXPECT_EQ(storedContent(stored, 1), QByteArray("hello"));
        // Saved with an empty name and attachment index 1; the returned path is the file written.
        const QString saved = stored.SaveAs(tempPath(QStringLiteral("out")), QString(), 1);
        EXPECT_EQ(readFile(saved), QByteArray("hello"));
    }
}

} // namespace
