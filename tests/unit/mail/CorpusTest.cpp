/*
 * Runs the sample messages in the fixture folder through the mail code. One test parses every .eml
 * sample into a store and saves its attachments, then checks that each attachment file lies in the
 * store folder with the recorded size. It goes on to stream the message out, parse the result
 * again and delete the attachments, which must leave the store without files. A table of named
 * samples fixes each one's subject, body start and attachment count, and two more tests check a
 * forwarded message and a sample with garbage headers.
 */
#include "MailFixtures.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CStorage.h"

#include <QDir>
#include <QFileInfo>

namespace {

class CorpusTest : public TestEnvironment
{ };

// Every sample, including the malformed ones, parses, stores its attachments inside the
// store, streams out and parses again.
TEST_F(CorpusTest, EverySampleSurvivesTheRoundTrip)
{
    const QDir corpus(mailFixturePath(QString()));
    const QStringList names = corpus.entryList({QStringLiteral("*.eml")}, QDir::Files);
    // A floor on the sample count, so a missing or emptied fixture folder cannot pass with zero
    // iterations.
    ASSERT_GE(names.size(), 10);
    const QString store = dataDir() + QStringLiteral("/store");
    CStorage storage(store);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        CEmail email(mailFixture(name), &storage);
        ASSERT_TRUE(storage.SaveAttachments(email, false));
        for (int i = 1; i <= email.AttachmentCount(); ++i) {
            const QFileInfo file(email.GetAttachmentInfo(i, CEmail::AttachPath).toString());
            // The attachment's folder must be the store itself, whatever file name the sample
            // gives.
            EXPECT_EQ(file.absolutePath(), QDir(store).absolutePath());
            EXPECT_EQ(file.size(), email.GetAttachmentInfo(i, CEmail::AttachSize).toLongLong());
        }
        ASSERT_TRUE(email.StreamStart());
        QByteArray out;
        for (QByteArray piece = email.StreamOut(); !piece.isEmpty(); piece = email.StreamOut())
            out += piece;
        // Parsed without a store; only the subject and the attachment count are compared with the
        // first parse.
        const CEmail again(out, nullptr);
        EXPECT_EQ(again.Subject(), email.Subject());
        EXPECT_EQ(again.AttachmentCount(), email.AttachmentCount());
        // Deleting from the last index down leaves the 1-based indices of the attachments not yet
        // deleted unchanged.
        for (int i = email.AttachmentCount(); i >= 1; --i)
            EXPECT_TRUE(email.DeleteAttachment(i));
    }
    // Every attachment file written above has been deleted, so no file may be left in the store.
    EXPECT_TRUE(QDir(store).entryList(QDir::Files).isEmpty());
}

struct Expectation
{
    const char* file;
    const char* subject;
    // An empty string means the body must be empty; otherwise the body must start with this text.
    const char* bodyStart;
    int attachments;
};

class CorpusFieldsTest : public ::testing::TestWithParam<Expectation>
{ };

TEST_P(CorpusFieldsTest, FieldsAsExpected)
{
    const Expectation& e = GetParam();
    const CEmail email(mailFixture(QString::fromLatin1(e.file)), nullptr);
    EXPECT_EQ(email.Subject(), QString::fromUtf8(e.subject));
    if (*e.bodyStart)
        EXPECT_TRUE(email.Body().startsWith(QString::fromUtf8(e.bodyStart))) << email.Body().toStdString();
    else
        EXPECT_TRUE(email.Body().isEmpty()) << email.Body().toStdString();
    EXPECT_EQ(email.AttachmentCount(), e.attachments);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFieldsTest,
                         ::testing::Values(Expectation{"broken-boundary.eml", "Broken boundary", "body survives", 1},
                                           Expectation{"garbage-headers.eml", "control chars",
                                                       "This is not a header\n: no name\n\nbody with  nul", 0},
                                           Expectation{"bare-lf.eml", "Bare LF", "line one\nline two", 0},
                                           Expectation{"no-headers.eml", "",
                                                       "just some text\nwithout any header at all\n", 0},
                                           Expectation{"empty.eml", "", "", 0},
                                           Expectation{"forwarded-message.eml", "Fwd: Lunch", "See below.", 1},
                                           Expectation{"deep-nesting.eml", "Deep", "", 0},
                                           Expectation{"escape-name.eml", "Escape", "see attachment", 2}),
                         [](const ::testing::TestParamInfo<Expectation>& info) {
                             // gtest names allow only letters, digits and underscores:
                             // "broken-boundary.eml" is cut at the first dot and becomes
                             // broken_boundary.
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// The embedded message counts as one attachment, named with a .eml suffix and typed
// message/rfc822.
TEST(CorpusExtraTest, ForwardedMessageIsAnEmlAttachment)
{
    const CEmail email(mailFixture(QStringLiteral("forwarded-message.eml")), nullptr);
    ASSERT_EQ(email.AttachmentCount(), 1);
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachFileName).toString(), QStringLiteral("Lunch.eml"));
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachMimeType).toString(), QStringLiteral("message/rfc822"));
}

// Control characters must be kept out of the subject and NUL characters out of the body, and the
// time stamp is expected to be invalid.
TEST(CorpusExtraTest, GarbageHeadersGiveTheBestMessagePossible)
{
    const CEmail email(mailFixture(QStringLiteral("garbage-headers.eml")), nullptr);
    EXPECT_FALSE(email.Subject().contains(QChar(0x01)));
    EXPECT_FALSE(email.TimeStamp().isValid());
    EXPECT_FALSE(email.Body().contains(QChar(0)));
}

} // namespace
