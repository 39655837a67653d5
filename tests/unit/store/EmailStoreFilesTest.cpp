/*
 * Tests how EmailStore writes messages to disk through FileSaveAs and SendMailAsFile, with a
 * scripted prompter answering the save dialog and the message boxes. Each test scripts its answers
 * in the order the store asks for them: first the file name, then any replace or empty-content
 * message. It then calls FileSaveAs with the fixture's window as owner and checks the written file
 * and what was asked. SaveDialogPrompter also records the dialog's start path and filters and the
 * deepest busy nesting, so a test can see that the busy state is entered once around the write and
 * left again. Before each test the fixture stores one multipart sample, which becomes the record
 * being saved.
 */
#include "ScriptedPrompter.h"
#include "StoreFixture.h"

#include "settings/UserInfo.h"
#include "store/HeaderAsReceived.h"

#include <QDir>
#include <QFile>
#include <QWidget>

namespace {

// Caption and texts scripted with expectMessage for the store's prompts; the replace question and
// the empty-content refusal share this one caption.
const QString kCaption = QStringLiteral("FILE EXISTENCE WARNING");
const QString kReplace = QStringLiteral("Do you wish to replace the existing file ?");
const QString kEmpty = QStringLiteral("Contents is empty, no file save!");

// Also records what the save dialog was shown with.
class SaveDialogPrompter : public ScriptedPrompter
{
public:
    // The path argument of the last saveFileName call.
    QString initialPath;
    // The filter list the last dialog was opened with.
    QStringList filters;
    // The highest busyDepth seen after any setBusy call. It stays 0 when busy was never entered
    // and would reach 2 if busy were nested.
    int maxBusy = 0;

    // Records the arguments before the scripted base returns the next expected file name, so the
    // scripted answers still drive the store.
    QString saveFileName(QWidget* owner, const QString& caption, const QString& path, const QStringList& shown) override
    {
        initialPath = path;
        filters = shown;
        return ScriptedPrompter::saveFileName(owner, caption, path, shown);
    }
    // busyDepth is read after the base has applied the change. One setBusy(true) followed by
    // setBusy(false) therefore leaves maxBusy at 1.
    void setBusy(bool busy) override
    {
        ScriptedPrompter::setBusy(busy);
        maxBusy = std::max(maxBusy, busyDepth());
    }
};

// Fixture whose current record is the nested multipart sample, with saves going to a saved folder
// under the test's temporary path.
class EmailStoreFilesTest : public StoreFixture
{
protected:
    // The base setup runs first so that tempPath, sample and store() are ready before the folder
    // and records are made.
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The trailing slash matters: the dialog's start path is this folder plus "*.eml", which
        // is what the first test expects.
        UserInfo.set(SlotDirectory, tempPath(QStringLiteral("saved/")));
        ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("saved"))));
        CEmail email(sample(QStringLiteral("multipart-nested.eml")), MailStorage);
        ASSERT_TRUE(store().AddReceivedEmail(email));
        // Parsed but not stored, so tests can pass it as the message to save and leave the current
        // record aside.
        m_plainOnly = CEmail(sample(QStringLiteral("escape-name.eml")), MailStorage);
    }

    // A file name inside the save folder that was set up for this fixture.
    QString target(const QString& name) const { return tempPath(QStringLiteral("saved/") + name); }

    // Owner passed to FileSaveAs; the tests check that every prompt received an owner.
    QWidget window;
    CEmail m_plainOnly;
};

TEST_F(EmailStoreFilesTest, DialogStartsInTheMailFolderWithTheThreeFormats)
{
    SaveDialogPrompter prompter;
    // The only scripted answer is an empty name, and only the dialog's arguments are checked.
    prompter.expectSaveFile(QString());
    store().FileSaveAs(&window);
    EXPECT_EQ(prompter.initialPath, tempPath(QStringLiteral("saved/*.eml")));
    EXPECT_EQ(prompter.filters,
              (QStringList{QStringLiteral("Email plain text (*.txt)"), QStringLiteral("Email html text (*.htm)"),
                           QStringLiteral("Email file (*.eml)")}));
    // One prompt in all: after an empty name the store asks nothing more.
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_TRUE(prompter.asked().first().hasOwner);
}

// A file name typed in the dialog, paired with the bytes the written file must begin with.
struct Format
{
    const char* name;
    const char* contentStart;
};

// Runs the format test once per Format value listed in the instantiation below.
class EmailStoreFormatsTest : public EmailStoreFilesTest, public ::testing::WithParamInterface<Format>
{ };

TEST_P(EmailStoreFormatsTest, CurrentRecordSavedInTheFormatTheExtensionNames)
{
    SaveDialogPrompter prompter;
    // Relative to the save folder, so the dialog's answer is a full path.
    const QString file = target(QString::fromLatin1(GetParam().name));
    prompter.expectSaveFile(file);
    store().FileSaveAs(&window);
    // On failure the first 60 bytes of the file are printed, to show which format was written.
    EXPECT_TRUE(readFile(file).startsWith(GetParam().contentStart)) << readFile(file).left(60).toStdString();
    // Busy was entered exactly once around the write and has been left again.
    EXPECT_EQ(prompter.busyDepth(), 0);
    EXPECT_EQ(prompter.maxBusy, 1);
}

// Upper-case and mixed-case extensions are included, so the format is chosen from the extension
// regardless of case. The .txt cases expect the UTF-8 plain body and the .htm cases the HTML body.
INSTANTIATE_TEST_SUITE_P(Extensions, EmailStoreFormatsTest,
                         ::testing::Values(Format{"body.txt", "Hallo Ann,\nsch\xc3\xb6ne"},
                                           Format{"BODY.TXT", "Hallo Ann,\nsch\xc3\xb6ne"},
                                           Format{"page.htm", "<html><body><p>Hallo <b>Ann</b>"},
                                           Format{"Page.Htm", "<html><body><p>Hallo <b>Ann</b>"}),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             // Test names may not contain a dot, so the first dot becomes an
                             // underscore, e.g. "page.htm" gives "page_htm". Each name here has
                             // exactly one dot.
                             std::string name = info.param.name;
                             name[name.find('.')] = '_';
                             return name;
                         });

TEST_F(EmailStoreFilesTest, EmlIsTheWholeMessageWithItsAttachments)
{
    SaveDialogPrompter prompter;
    const QString file = target(QStringLiteral("whole.eml"));
    prompter.expectSaveFile(file);
    store().FileSaveAs(&window);
    const QByteArray written = readFile(file);
    ASSERT_FALSE(written.isEmpty());
    // The saved message uses CRLF line ends.
    EXPECT_TRUE(written.contains("\r\n"));
    // Parsed back without a storage, so it stands only on the written bytes. Subject, both bodies
    // and the second attachment's name and size must match the stored record.
    const CEmail back(written, nullptr);
    const CEmail original = store().GetEMail();
    EXPECT_EQ(back.Subject(), original.Subject());
    EXPECT_EQ(back.Body(), original.Body());
    EXPECT_EQ(back.BodyHtml(), original.BodyHtml());
    ASSERT_EQ(back.AttachmentCount(), 2);
    EXPECT_EQ(back.GetAttachmentInfo(2, CEmail::AttachFileName).toString(), QStringLiteral("€ rates.pdf"));
    EXPECT_EQ(back.GetAttachmentInfo(2, CEmail::AttachSize).toLongLong(), 256);
    EXPECT_EQ(prompter.maxBusy, 1);
    EXPECT_EQ(prompter.busyDepth(), 0);
}

// A saved .eml is the message as it came from the server: the client's own trace line at
// the top of the stored header stays out of it, whichever way the message is given.
TEST_F(EmailStoreFilesTest, EmlLeavesOutTheClientsTraceLine)
{
    // Prepends a line of the client's trace shape to the stored header and commits it. The message
    // taken from the record then carries that line too.
    const QString header = store().FieldGet(EmailField::Header).toString();
    EXPECT_TRUE(store().FieldPut(EmailField::Header, QStringLiteral("X-UIDL: uid-7 (0123456789abcdef)\n") + header));
    EXPECT_TRUE(store().Commit());
    const CEmail traced = store().GetEMail();
    SaveDialogPrompter prompter;
    // Answers are used in order: the first call saves the current record, the second the message
    // passed in.
    prompter.expectSaveFile(target(QStringLiteral("record.eml"))).expectSaveFile(target(QStringLiteral("given.eml")));
    store().FileSaveAs(&window);
    store().FileSaveAs(&window, &traced);
    for (const char* name : {"record.eml", "given.eml"}) {
        const QByteArray written = readFile(target(QLatin1String(name)));
        EXPECT_FALSE(written.contains("X-UIDL")) << name;
        EXPECT_EQ(CEmail(written, nullptr).Subject(), traced.Subject()) << name;
    }
    // Only the written files omit the line; the record's own header still begins with it.
    EXPECT_TRUE(store().FieldGet(EmailField::Header).toString().startsWith(QStringLiteral("X-UIDL: uid-7 ")));
}

// Only the client's own line goes: a first line of the shape it writes.
TEST(HeaderAsReceivedTest, LeavesOutOnlyTheTraceLineAtTheTop)
{
    // The first three cases lose their first line, leaving an empty header when that line was all
    // there was. The next three stay unchanged: a line with no bracketed part, the same line below
    // another field, and "a b (c)", which HeaderAsReceived does not take as its own. An empty
    // header stays empty.
    const struct
    {
        QString header;
        QString shown;
    } cases[] = {
        {QStringLiteral("X-UIDL: abc (0123456789abcdef)\nSubject: s\n"), QStringLiteral("Subject: s\n")},
        {QStringLiteral("X-UIDL: hex:ff00 (k3y-ed.tag)\nSubject: s\n"), QStringLiteral("Subject: s\n")},
        {QStringLiteral("X-UIDL: abc (0123456789abcdef)"), QString()},
        {QStringLiteral("X-UIDL: from-the-server\nSubject: s\n"),
         QStringLiteral("X-UIDL: from-the-server\nSubject: s\n")},
        {QStringLiteral("Subject: s\nX-UIDL: abc (0123456789abcdef)\n"),
         QStringLiteral("Subject: s\nX-UIDL: abc (0123456789abcdef)\n")},
        {QStringLiteral("X-UIDL: a b (c)\nSubject: s\n"), QStringLiteral("X-UIDL: a b (c)\nSubject: s\n")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeaderAsReceived(c.header), c.shown) << c.header.toStdString();
}

// A message without HTML is saved twice through the answers scripted for .txt and then .htm. The
// text file must hold exactly the plain body.
TEST_F(EmailStoreFilesTest, GivenMessageIsSavedInsteadOfTheRecord)
{
    SaveDialogPrompter prompter;
    prompter.expectSaveFile(target(QStringLiteral("plain.txt"))).expectSaveFile(target(QStringLiteral("plain.htm")));
    store().FileSaveAs(&window, &m_plainOnly);
    store().FileSaveAs(&window, &m_plainOnly);
    EXPECT_EQ(readFile(target(QStringLiteral("plain.txt"))), QByteArray("see attachment"));
    const QByteArray html = readFile(target(QStringLiteral("plain.htm")));
    EXPECT_TRUE(html.contains("see attachment")) << "a plain message is saved as HTML made from its text";
    // Checks only for some markup, not for a particular HTML form.
    EXPECT_TRUE(html.contains("<")) << html.toStdString();
}

TEST_F(EmailStoreFilesTest, ExistingFileIsReplacedOnlyAfterYes)
{
    // A file already exists at the name the dialog returns, so every save here first asks whether
    // to replace it.
    const QString file = target(QStringLiteral("body.txt"));
    writeTextFile(file, "old content");
    {
        SaveDialogPrompter prompter;
        // Answering No must leave the file untouched and ask with an information icon and Yes and
        // No buttons. Busy is never entered, so maxBusy stays 0.
        prompter.expectSaveFile(file).expectMessage(kCaption, kReplace, Prompter::Answer::No);
        store().FileSaveAs(&window);
        EXPECT_EQ(prompter.asked().last().icon, Prompter::Icon::Information);
        EXPECT_EQ(prompter.asked().last().buttons, Prompter::Buttons::YesNo);
        EXPECT_TRUE(prompter.asked().last().hasOwner);
        EXPECT_EQ(prompter.maxBusy, 0);
    }
    EXPECT_EQ(readFile(file), QByteArray("old content"));
    {
        SaveDialogPrompter prompter;
        // With Yes the old file is replaced by the record's plain body.
        prompter.expectSaveFile(file).expectMessage(kCaption, kReplace, Prompter::Answer::Yes);
        store().FileSaveAs(&window);
    }
    EXPECT_TRUE(readFile(file).startsWith("Hallo Ann,"));
}

TEST_F(EmailStoreFilesTest, EmptyContentIsRefusedAndLeavesAnExistingFileAlone)
{
    // The current record has only a plain body. For each of these names the store finds nothing to
    // write: an unknown .doc extension, a name with no extension, and .htm for this record.
    const struct
    {
        const char* name;
        bool exists;
    } cases[] = {{"letter.doc", false}, {"noextension", false}, {"page.htm", true}};
    CEmail plain = MailStorage->CreateNewEmail();
    plain.SetSubject(QStringLiteral("plain only"));
    plain.SetBody(QStringLiteral("text"));
    // The plain record is now the one FileSaveAs saves.
    ASSERT_TRUE(store().AddReceivedEmail(plain));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = target(QString::fromLatin1(c.name));
        // Only the .htm case starts with an existing file, so only it is asked to replace before
        // the refusal.
        if (c.exists)
            writeTextFile(file, "keep");
        SaveDialogPrompter prompter;
        prompter.expectSaveFile(file);
        if (c.exists)
            prompter.expectMessage(kCaption, kReplace, Prompter::Answer::Yes);
        // The refusal comes after any replace answer and has only an OK button.
        prompter.expectMessage(kCaption, kEmpty, Prompter::Answer::Ok);
        store().FileSaveAs(&window);
        EXPECT_EQ(prompter.asked().last().buttons, Prompter::Buttons::Ok);
        // No file appears where none was, and an existing one keeps its content even though
        // replacing was accepted.
        EXPECT_EQ(QFile::exists(file), c.exists);
        if (c.exists) {
            EXPECT_EQ(readFile(file), QByteArray("keep"));
        }
    }
}

TEST_F(EmailStoreFilesTest, SendMailAsFileFailsWithoutLeavingAFile)
{
    // A path in a folder that does not exist: the send fails and creates nothing.
    const QString missingFolder = tempPath(QStringLiteral("no/such/folder/mail.eml"));
    CEmail email = store().GetEMail();
    EXPECT_FALSE(EmailStore::SendMailAsFile(missingFolder, email));
    EXPECT_FALSE(QFile::exists(missingFolder));

    // A message whose attached file is deleted after AddAttachment, so the attachment's source no
    // longer exists when the message is written.
    CEmail unreadable = MailStorage->CreateNewEmail();
    unreadable.SetSubject(QStringLiteral("gone"));
    writeTextFile(tempPath(QStringLiteral("temp.bin")), "x");
    ASSERT_TRUE(unreadable.AddAttachment(tempPath(QStringLiteral("temp.bin"))));
    QFile::remove(tempPath(QStringLiteral("temp.bin")));
    const QString file = target(QStringLiteral("gone.eml"));
    // An existing file at the target must survive the failed write unchanged.
    writeTextFile(file, "previous");
    EXPECT_FALSE(EmailStore::SendMailAsFile(file, unreadable));
    EXPECT_EQ(readFile(file), QByteArray("previous")) << "no half-written message replaces the file";

    // The same path then takes a good message, replacing "previous".
    EXPECT_TRUE(EmailStore::SendMailAsFile(file, email));
    EXPECT_EQ(CEmail(readFile(file), nullptr).Subject(), QStringLiteral("Grüße aus Köln"));
}

} // namespace

// A save that cannot reach the disk says so instead of looking like a saved file.
TEST_F(EmailStoreFilesTest, AFileThatCannotBeWrittenIsReported)
{
    // For both a text name and an .eml name in a missing folder, the store shows the
    // could-not-be-written message with the full path and leaves no file. A plain ScriptedPrompter
    // is enough here because the dialog's arguments are not checked.
    for (const QString& name : {QStringLiteral("plain.txt"), QStringLiteral("whole.eml")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = tempPath(QStringLiteral("no-such-folder/") + name);
        ScriptedPrompter prompter;
        prompter.expectSaveFile(path).expectMessage(
            kCaption, QStringLiteral("The file %1 could not be written.").arg(path), Prompter::Answer::Ok);
        store().FileSaveAs(&window, &m_plainOnly);
        EXPECT_FALSE(QFile::exists(path));
    }
}
