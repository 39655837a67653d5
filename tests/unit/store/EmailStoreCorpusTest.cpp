// The sample messages, malformed ones included, through the whole life of a record:
// parsed, stored with AddReceivedEmail, rebuilt with GetEMail, removed with Delete.
#include "StoreFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The expected result for one sample file. An empty bodyStart means the body must be empty, html
// says whether an HTML body exists, and attachments lists the file names in message order.
struct Sample
{
    const char* file;
    const char* subject;
    const char* fromName;
    const char* firstTo;
    const char* bodyStart;
    bool html;
    QStringList attachments;
};

const QList<Sample>& samples()
{
    // Built once on first call. Rows stay sorted by file name because the next test compares them
    // with a directory listing sorted by name.
    static const QList<Sample> list{
        {"alternative.eml", "Both bodies", "Newsletter", "Ann Smith <ann@example.org>", "Plain version", true, {}},
        {"bare-lf.eml", "Bare LF", "lf@example.com", "ann@example.org", "line one\nline two", true, {}},
        {"broken-boundary.eml",
         "Broken boundary",
         "a@example.com",
         "b@example.com",
         "body survives",
         false,
         {QStringLiteral("cut.bin")}},
        {"deep-nesting.eml", "Deep", "deep@example.com", "", "", false, {}},
        {"duplicate-names.eml",
         "Same names",
         "reports@example.com",
         "ann@example.org",
         "two files, one name",
         false,
         {QStringLiteral("report.pdf"), QStringLiteral("report.pdf"), QStringLiteral("_CON"),
          QStringLiteral("passwd")}},
        {"empty.eml", "", "", "", "", false, {}},
        {"escape-name.eml",
         "Escape",
         "mallory@example.com",
         "ann@example.org",
         "see attachment",
         false,
         {QStringLiteral("escape.txt"), QStringLiteral("win.ini")}},
        {"forwarded-message.eml",
         "Fwd: Lunch",
         "fwd@example.com",
         "ann@example.org",
         "See below.",
         false,
         {QStringLiteral("Lunch.eml")}},
        {"garbage-headers.eml", "control chars", "", "unterminated <x@y.z>", "This is not a header", false, {}},
        {"header-only.eml", "Header only", "a@example.com", "", "", false, {}},
        {"html-only.eml", "Newsletter", "news@example.com", "ann@example.org", "", true, {}},
        {"latin1-raw-headers.eml", "Grüße", "Jörg", "ann@example.org", "Schön.", false, {}},
        {"multipart-nested.eml",
         "Grüße aus Köln",
         "Jörg Müller",
         "\"Smith, Ann\" <ann@example.org>",
         "Hallo Ann,\nschöne Grüße.",
         true,
         {QStringLiteral("attachment1.png"), QStringLiteral("€ rates.pdf")}},
        {"multipart-no-boundary.eml", "No boundary", "a@example.com", "b@example.com", "--x", false, {}},
        {"no-headers.eml", "", "", "", "just some text\nwithout any header at all\n", false, {}},
        {"rfc2231-names.eml",
         "Pièces jointes",
         "René Dupont",
         "ann@example.org",
         "Voici les pièces.",
         false,
         {QStringLiteral("Résumé de la réunion.pdf"), QStringLiteral("Größen €.csv"), QStringLiteral("Картинка.gif")}},
        {"truncated-attachment.eml",
         "Truncated",
         "a@example.com",
         "b@example.com",
         "the rest is missing",
         false,
         {QStringLiteral("data.zip")}},
    };
    return list;
}

class EmailStoreCorpusTest : public StoreFixture
{ };

// Every .eml file in the sample folder must have a row, and every row a file.
TEST_F(EmailStoreCorpusTest, TheTableCoversTheWholeCorpus)
{
    QStringList listed;
    for (const Sample& s : samples())
        listed.append(QString::fromLatin1(s.file));
    const QStringList present =
        QDir(samplePath(QString())).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    EXPECT_EQ(listed, present);
}

TEST_F(EmailStoreCorpusTest, EverySampleIsStoredRebuiltAndDeleted)
{
    // Attachments decoded from the parsed copy go here, apart from the store, for comparison.
    QTemporaryDir decoded;
    ASSERT_TRUE(decoded.isValid());
    for (const Sample& s : samples()) {
        const QString name = QString::fromLatin1(s.file);
        SCOPED_TRACE(s.file);
        const QByteArray raw = sample(name);
        // The copy parsed without storage is the reference. The copy parsed with MailStorage is
        // the one the store keeps.
        CEmail parsed(raw, nullptr);
        CEmail received(raw, MailStorage);
        ASSERT_TRUE(store().AddReceivedEmail(received));
        const qint64 record = store().RecNo();

        EmailStore reader;
        ASSERT_TRUE(reader.GoTo(record));
        // The recorded mail size equals the raw message's byte count.
        EXPECT_EQ(reader.MailSize(), raw.size());
        const CEmail rebuilt = reader.GetEMail();
        EXPECT_EQ(rebuilt.Subject(), QString::fromUtf8(s.subject));
        EXPECT_EQ(rebuilt.FromName(), QString::fromUtf8(s.fromName));
        EXPECT_EQ(rebuilt.DestList().value(0), QString::fromUtf8(s.firstTo));
        // The stored To field is padded, so it is trimmed before it must equal the first
        // recipient.
        EXPECT_EQ(reader.FieldGet(EmailField::To).toString().trimmed(), QString::fromUtf8(s.firstTo));
        if (*s.bodyStart)
            EXPECT_TRUE(rebuilt.Body().startsWith(QString::fromUtf8(s.bodyStart))) << rebuilt.Body().toStdString();
        else
            EXPECT_TRUE(rebuilt.Body().isEmpty()) << rebuilt.Body().toStdString();
        // Rebuilt and parsed bodies, HTML, priority and date must match, so storing loses nothing
        // that parsing gives.
        EXPECT_EQ(rebuilt.Body(), parsed.Body());
        EXPECT_EQ(!rebuilt.BodyHtml().isEmpty(), s.html);
        EXPECT_EQ(rebuilt.BodyHtml(), parsed.BodyHtml());
        EXPECT_EQ(rebuilt.Priority(), parsed.Priority());
        EXPECT_EQ(rebuilt.MailDate(), parsed.MailDate());

        ASSERT_EQ(rebuilt.AttachmentCount(), s.attachments.size());
        QStringList files;
        // Attachments are numbered from 1. Each stored copy must hold the same bytes that SaveAs
        // decodes from the parsed message.
        for (int n = 1; n <= rebuilt.AttachmentCount(); ++n) {
            EXPECT_EQ(rebuilt.GetAttachmentInfo(n, CEmail::AttachFileName).toString(), s.attachments.at(n - 1));
            const QString written = parsed.SaveAs(decoded.path(), QString(), n);
            ASSERT_FALSE(written.isEmpty());
            EXPECT_EQ(storedContent(rebuilt, n), readFile(written)) << "attachment " << n;
            files.append(QFileInfo(rebuilt.GetAttachmentInfo(n, CEmail::AttachPath).toString()).fileName());
        }
        files.sort();
        // Each sample is deleted before the next, so the store must hold exactly this message's
        // attachment files.
        EXPECT_EQ(storeFiles(), files) << "exactly the message's files, all inside the store";

        ASSERT_TRUE(store().GoTo(record));
        // Deleting the record also removes its files, leaving the store empty for the next sample.
        EXPECT_TRUE(store().Delete());
        EXPECT_TRUE(storeFiles().isEmpty());
    }
    // The escape-name sample's escape.txt must not exist at tempPath, only inside the store while
    // its record lived.
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("escape.txt"))));
}

} // namespace
