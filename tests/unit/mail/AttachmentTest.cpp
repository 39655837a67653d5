/*
 * Checks attachment handling in CEmail and CStorage. Attachment names from senders are reduced to
 * a plain file name that cannot leave the target folder. Files are stored under unique names and
 * described by a text that can be read back. Deleting removes only files in the store, never a
 * user's own file or one outside the store. Attachments also survive streaming the message out and
 * parsing it again. The last tests check that written files are synced once, followed by their
 * folder, and that a store folder removed in between is made again.
 */
#include "MailFixtures.h"
#include "TestEnvironment.h"

#include "platform/mail/AttachmentNames.h"
#include "platform/mail/CEmail.h"
#include "platform/mail/CStorage.h"
#include "platform/runtime/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One name case: a gtest parameter name, the name as given and the safe name expected.
struct NameCase
{
    const char* name;
    QString given;
    QString expected;
};

class SafeAttachmentNameTest : public ::testing::TestWithParam<NameCase>
{ };

// Every result must both equal the expected name and pass IsSafeAttachmentName.
TEST_P(SafeAttachmentNameTest, StaysAPlainName)
{
    const QString safe = SafeAttachmentName(GetParam().given);
    EXPECT_EQ(safe, GetParam().expected);
    EXPECT_TRUE(IsSafeAttachmentName(safe));
}

// From the cases: folder parts are dropped for both kinds of slash, and a name left empty or made
// only of dots becomes "attachment". A leading dot is removed. Device names, in any case and even
// with an extension, get a "_" prefix. Control characters vanish, and each character Windows
// forbids becomes "_", so "x<y>:z|?*\".txt" gives "x_y__z____.txt". Characters outside ASCII stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeAttachmentNameTest,
    ::testing::Values(NameCase{"Plain", QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
                      NameCase{"DotDot", QStringLiteral("../../escape.txt"), QStringLiteral("escape.txt")},
                      NameCase{"Backslashes", QStringLiteral("..\\..\\windows\\win.ini"), QStringLiteral("win.ini")},
                      NameCase{"Absolute", QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
                      NameCase{"TrailingSlash", QStringLiteral("dir/"), QStringLiteral("attachment")},
                      NameCase{"Empty", QString(), QStringLiteral("attachment")},
                      NameCase{"OnlyDots", QStringLiteral(".."), QStringLiteral("attachment")},
                      NameCase{"Hidden", QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
                      NameCase{"Device", QStringLiteral("CON"), QStringLiteral("_CON")},
                      NameCase{"DeviceWithExtension", QStringLiteral("nul.txt"), QStringLiteral("_nul.txt")},
                      NameCase{"ControlCharacters", QStringLiteral("a\x01\nb\x7f.txt"), QStringLiteral("ab.txt")},
                      NameCase{"WindowsForbidden", QStringLiteral("x<y>:z|?*\".txt"), QStringLiteral("x_y__z____.txt")},
                      NameCase{"DriveLetter", QStringLiteral("C:evil.txt"), QStringLiteral("C_evil.txt")},
                      NameCase{"Unicode", QStringLiteral("€ rates.pdf"), QStringLiteral("€ rates.pdf")}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(SafeAttachmentNameTest, LongNamesAreCutKeepingTheExtension)
{
    // 300 characters of two UTF-8 bytes each plus ".pdf" make 604 bytes, which must be cut to at
    // most 200 with the extension kept.
    const QString safe = SafeAttachmentName(QString(300, QChar(0x00e9)) + QStringLiteral(".pdf"));
    EXPECT_LE(safe.toUtf8().size(), 200);
    EXPECT_TRUE(safe.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(IsSafeAttachmentName(safe));
}

class AttachmentTest : public TestEnvironment
{
protected:
    // The attachment store lives inside the test's own data folder.
    QString storeDir() const { return dataDir() + QStringLiteral("/store"); }

    static QStringList filesIn(const QString& folder)
    {
        // Hidden files are listed too, so a stored name beginning with a dot would still be
        // counted. The list is sorted by name for stable comparisons.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(AttachmentTest, SaveAsKeepsSenderNamesInsideTheFolder)
{
    const CEmail email(mailFixture(QStringLiteral("escape-name.eml")), nullptr);
    ASSERT_EQ(email.AttachmentCount(), 2);
    // The names read from the fixture are already reduced to plain file names.
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachFileName).toString(), QStringLiteral("escape.txt"));
    EXPECT_EQ(email.GetAttachmentInfo(2, CEmail::AttachFileName).toString(), QStringLiteral("win.ini"));

    const QString folder = tempPath(QStringLiteral("a/b/target"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Even when given a name with folder parts, SaveAs writes inside the chosen folder.
    const QString first = email.SaveAs(folder, QStringLiteral("../../escape.txt"), 1);
    EXPECT_EQ(first, folder + QStringLiteral("/escape.txt"));
    EXPECT_EQ(readFile(first), QByteArray("gotcha"));
    // An empty name falls back to the attachment's own name. Because that file exists, the copy
    // gets " (2)" before the extension.
    const QString second = email.SaveAs(folder, QString(), 1);
    EXPECT_EQ(second, folder + QStringLiteral("/escape (2).txt")) << "an existing file is never replaced";
    EXPECT_EQ(readFile(first), QByteArray("gotcha"));
    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral("escape (2).txt"), QStringLiteral("escape.txt")}));
    // Nothing may appear in the folders above the target.
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("a/escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("escape.txt"))));
    // An index past the last attachment gives an empty path.
    EXPECT_EQ(email.SaveAs(folder, QStringLiteral("x"), 3), QString());
}

TEST_F(AttachmentTest, StoreWritesFilesAndInfoNamesThem)
{
    CStorage storage(storeDir());
    CEmail email(mailFixture(QStringLiteral("multipart-nested.eml")), &storage);
    // The second argument is false in every call here.
    ASSERT_TRUE(storage.SaveAttachments(email, false));
    const QStringList files = filesIn(storeDir());
    ASSERT_EQ(files.size(), 2);
    const QString pdfPath = email.GetAttachmentInfo(2, CEmail::AttachPath).toString();
    EXPECT_EQ(QFileInfo(pdfPath).absolutePath(), QDir(storeDir()).absolutePath());
    // Stored files keep the sent name after a prefix and "_", which lets equal names from
    // different messages live side by side.
    EXPECT_TRUE(QFileInfo(pdfPath).fileName().endsWith(QStringLiteral("_€ rates.pdf")));
    QByteArray expected;
    // All 256 byte values are used, so any text conversion of the binary content would show.
    for (int i = 0; i < 256; ++i)
        expected.append(static_cast<char>(i));
    EXPECT_EQ(readFile(pdfPath), expected);

    // The information text fully describes the attachments: a new message built from it reports
    // the same path, size, name and content id, and writes the same text back.
    const QString info = email.AttachmentInfo();
    CEmail rebuilt = storage.CreateNewEMail();
    rebuilt.SetAttachmentInfo(info);
    ASSERT_EQ(rebuilt.AttachmentCount(), 2);
    EXPECT_EQ(rebuilt.AttachmentInfo(), info) << "the information text is stable";
    EXPECT_EQ(rebuilt.GetAttachmentInfo(2, CEmail::AttachPath).toString(), pdfPath);
    EXPECT_EQ(rebuilt.GetAttachmentInfo(2, CEmail::AttachSize).toLongLong(), 256);
    EXPECT_EQ(rebuilt.GetAttachmentInfo(2, CEmail::AttachFileName).toString(), QStringLiteral("€ rates.pdf"));
    EXPECT_EQ(rebuilt.GetAttachmentInfo(1, CEmail::AttachContentId).toString(), QStringLiteral("logo@x"));

    // Deleting also removes the stored file. Once the list is empty, deleting returns false.
    ASSERT_TRUE(rebuilt.DeleteAttachment(2));
    ASSERT_TRUE(rebuilt.DeleteAttachment(1));
    EXPECT_EQ(rebuilt.AttachmentCount(), 0);
    EXPECT_TRUE(filesIn(storeDir()).isEmpty());
    EXPECT_FALSE(rebuilt.DeleteAttachment(1));
}

TEST_F(AttachmentTest, TwoMessagesWithTheSameNameGetTheirOwnFiles)
{
    CStorage storage(storeDir());
    CEmail one(mailFixture(QStringLiteral("escape-name.eml")), &storage);
    CEmail two(mailFixture(QStringLiteral("escape-name.eml")), &storage);
    ASSERT_TRUE(storage.SaveAttachments(one, false));
    ASSERT_TRUE(storage.SaveAttachments(two, false));
    // Both messages carry the same two names, yet four separate files exist, and deleting one
    // message's file leaves the other's content in place.
    EXPECT_EQ(filesIn(storeDir()).size(), 4);
    ASSERT_TRUE(one.DeleteAttachment(1));
    EXPECT_EQ(readFile(two.GetAttachmentInfo(1, CEmail::AttachPath).toString()), QByteArray("gotcha"));
}

TEST_F(AttachmentTest, TamperedInfoNeverReachesOutsideTheStore)
{
    const QString outside = dataDir() + QStringLiteral("/precious.txt");
    writeTextFile(outside, "keep me");
    CStorage storage(storeDir());
    CEmail email = storage.CreateNewEMail();
    // The text uses the header line "ORVEX-ATTACHMENTS 1", then one line per attachment of
    // tab-separated, percent-encoded fields, the first being a path. Here one path climbs out of
    // the store and the other is absolute.
    email.SetAttachmentInfo(
        QStringLiteral("ORVEX-ATTACHMENTS 1\n..%2Fprecious.txt\t7\ttext%2Fplain\tattachment\t\tprecious.txt\n"
                       "%2Fetc%2Fpasswd\t1\ttext%2Fplain\tattachment\t\tpasswd\n"));
    ASSERT_EQ(email.AttachmentCount(), 2);
    // Paths outside the store are dropped when read, so the attachments are still listed but have
    // no path.
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachPath).toString(), QString());
    EXPECT_EQ(email.GetAttachmentInfo(2, CEmail::AttachPath).toString(), QString());
    // Deleting such an attachment succeeds without touching any file, which the final check
    // confirms.
    EXPECT_TRUE(email.DeleteAttachment(2));
    EXPECT_TRUE(email.DeleteAttachment(1));
    EXPECT_EQ(readFile(outside), QByteArray("keep me"));
}

TEST_F(AttachmentTest, InfoInAnotherFormatListsNothing)
{
    CEmail email;
    // Text without the expected header gives no attachments, and an empty text is written back.
    email.SetAttachmentInfo(QStringLiteral("some;old;format"));
    EXPECT_EQ(email.AttachmentCount(), 0);
    EXPECT_EQ(email.AttachmentInfo(), QString());
}

TEST_F(AttachmentTest, UserFilesAreReadButNeverDeleted)
{
    const QString userFile = tempPath(QStringLiteral("docs/plan.txt"));
    writeTextFile(userFile, "the plan");
    CStorage storage(storeDir());
    CEmail email = storage.CreateNewEMail();
    // A missing file and a folder are both refused.
    EXPECT_FALSE(email.AddAttachment(tempPath(QStringLiteral("docs/missing.txt"))));
    EXPECT_FALSE(email.AddAttachment(tempPath(QStringLiteral("docs"))));
    ASSERT_TRUE(email.AddAttachment(userFile));
    // A user's file is referenced by its absolute path with its real size, and its MIME type is
    // derived from it, not copied into the store.
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachPath).toString(), QFileInfo(userFile).absoluteFilePath());
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachSize).toLongLong(), 8);
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachMimeType).toString(), QStringLiteral("text/plain"));

    // The copy made before the delete still references the user's file.
    CEmail kept = email;
    ASSERT_TRUE(email.DeleteAttachment(1));
    EXPECT_EQ(readFile(userFile), QByteArray("the plan"));

    // Saving copies the user's file into the store, so the path changes. Deleting that attachment
    // then removes only the store copy.
    ASSERT_TRUE(storage.SaveAttachments(kept, false));
    const QString stored = kept.GetAttachmentInfo(1, CEmail::AttachPath).toString();
    EXPECT_NE(stored, QFileInfo(userFile).absoluteFilePath());
    EXPECT_EQ(readFile(stored), QByteArray("the plan"));
    ASSERT_TRUE(kept.DeleteAttachment(1));
    EXPECT_FALSE(QFileInfo::exists(stored));
    EXPECT_EQ(readFile(userFile), QByteArray("the plan"));
}

TEST_F(AttachmentTest, ClonedAttachmentsBelongToTheOriginal)
{
    CStorage storage(storeDir());
    CEmail original(mailFixture(QStringLiteral("escape-name.eml")), &storage);
    ASSERT_TRUE(storage.SaveAttachments(original, false));
    const QString originalPath = original.GetAttachmentInfo(1, CEmail::AttachPath).toString();

    CEmail forward = storage.CreateNewEMail();
    // Clones reference the original's files, so deleting one from the new message must leave the
    // original's file on disk.
    forward.CloneAttachments(original);
    ASSERT_EQ(forward.AttachmentCount(), 2);
    ASSERT_TRUE(forward.DeleteAttachment(1));
    EXPECT_TRUE(QFileInfo::exists(originalPath)) << "deleting from the new message leaves the original's file";

    // Saving the new message gives it copies of its own: two original files plus one for its
    // remaining attachment make three.
    ASSERT_TRUE(storage.SaveAttachments(forward, false));
    EXPECT_NE(forward.GetAttachmentInfo(1, CEmail::AttachPath).toString(),
              original.GetAttachmentInfo(2, CEmail::AttachPath).toString());
    EXPECT_EQ(filesIn(storeDir()).size(), 3);
}

TEST_F(AttachmentTest, AttachmentsTravelInTheStreamedMessage)
{
    const QString userFile = tempPath(QStringLiteral("data.bin"));
    QByteArray bytes;
    // i * 7 truncated to char runs through every byte value, so the content is binary.
    for (int i = 0; i < 5000; ++i)
        bytes.append(static_cast<char>(i * 7));
    writeTextFile(userFile, bytes);
    CStorage storage(storeDir());
    CEmail email = storage.CreateNewEMail();
    email.SetFrom(QStringLiteral("a@x.org"));
    email.SetBody(QStringLiteral("see attached"));
    ASSERT_TRUE(email.AddAttachment(userFile));
    ASSERT_TRUE(storage.SaveAttachments(email, false));
    ASSERT_TRUE(email.StreamStart());
    QByteArray out;
    // StreamOut is called after StreamStart and returns pieces until an empty one ends the
    // message.
    for (QByteArray piece = email.StreamOut(); !piece.isEmpty(); piece = email.StreamOut())
        out += piece;
    const CEmail back(out, nullptr);
    ASSERT_EQ(back.AttachmentCount(), 1);
    EXPECT_EQ(back.GetAttachmentInfo(1, CEmail::AttachFileName).toString(), QStringLiteral("data.bin"));
    // tempPath with an empty name gives the temporary folder itself followed by "/".
    QString saved = back.SaveAs(tempPath(QString()), QStringLiteral("copy.bin"), 1);
    EXPECT_EQ(readFile(saved), bytes);
    EXPECT_EQ(back.Body(), QStringLiteral("see attached"));

    // With its stored file gone, the message can no longer start streaming, and the error names
    // the missing attachment.
    QFile::remove(email.GetAttachmentInfo(1, CEmail::AttachPath).toString());
    EXPECT_FALSE(email.StreamStart());
    EXPECT_TRUE(email.StreamError().contains(QStringLiteral("data.bin")));
}

} // namespace

// The files written since the last sync reach the disk in one pass, each once, then the
// folder that names them; a file removed meanwhile is simply skipped.
TEST_F(AttachmentTest, WrittenFilesAreSyncedOnceThenTheirFolder)
{
    CStorage storage(storeDir());
    QStringList synced;
    // File syncs are recorded by file name, folder syncs as "folder " plus an absolute path, so
    // the two kinds can be told apart.
    FileSync::SetObserver([&](FileSync::Target target, const QString& path) {
        synced << (target == FileSync::Target::Folder ? QStringLiteral("folder ") + QDir(path).absolutePath()
                                                      : QFileInfo(path).fileName());
    });
    CEmail one(mailFixture(QStringLiteral("escape-name.eml")), &storage);
    CEmail two(mailFixture(QStringLiteral("escape-name.eml")), &storage);
    ASSERT_TRUE(storage.SaveAttachments(one, false));
    ASSERT_TRUE(storage.SaveAttachments(two, false));
    // The name is taken before the delete, since the path is no longer available afterwards.
    const QString removed = QFileInfo(two.GetAttachmentInfo(2, CEmail::AttachPath).toString()).fileName();
    ASSERT_TRUE(two.DeleteAttachment(2));
    EXPECT_TRUE(synced.isEmpty()) << "nothing is synced while messages are stored";

    ASSERT_TRUE(storage.SyncWrittenFiles()) << storage.LastError().toStdString();
    QStringList expected = filesIn(storeDir());
    expected.sort();
    // Four files were written and one was removed, so three remain.
    ASSERT_EQ(expected.size(), 3);
    // Three file syncs plus one folder sync, with the folder last.
    ASSERT_EQ(synced.size(), 4) << synced.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(synced.constLast(), QStringLiteral("folder ") + QDir(storeDir()).absolutePath());
    // The order among the files is not fixed, so both lists are sorted before they are compared.
    QStringList files = synced.mid(0, 3);
    files.sort();
    EXPECT_EQ(files, expected);
    EXPECT_FALSE(synced.contains(removed));

    synced.clear();
    ASSERT_TRUE(storage.SyncWrittenFiles());
    EXPECT_TRUE(synced.isEmpty()) << "what is on the disk is not synced again";
    // The observer captures synced by reference, so it must be removed before that list goes out
    // of scope.
    FileSync::SetObserver({});
}

// A store folder that went away between two messages is made again.
TEST_F(AttachmentTest, RemovedStoreFolderIsMadeAgain)
{
    CStorage storage(storeDir());
    CEmail one(mailFixture(QStringLiteral("escape-name.eml")), &storage);
    ASSERT_TRUE(storage.SaveAttachments(one, false));
    // The whole store folder is removed between the two saves.
    ASSERT_TRUE(QDir(storeDir()).removeRecursively());
    CEmail two(mailFixture(QStringLiteral("escape-name.eml")), &storage);
    ASSERT_TRUE(storage.SaveAttachments(two, false)) << storage.LastError().toStdString();
    // Only the second message's two files are in the folder that was made again.
    EXPECT_EQ(filesIn(storeDir()).size(), 2);
}
