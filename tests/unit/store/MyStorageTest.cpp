/*
 * Checks how MyStorage picks its data directory from a root folder. A Data folder below an
 * existing root is used, and it is made if it is missing. A root that is absent, or that is a
 * file, leads to dataDir() with nothing created anywhere. Most cases also check that the current
 * directory stays as it was. The last test checks that CreateNewEmail gives an empty message bound
 * to the storage.
 */
#include "TestEnvironment.h"

#include "store/MyStorage.h"

#include <QDir>
#include <QFileInfo>

namespace {

class MyStorageTest : public TestEnvironment
{
protected:
    // Every entry below folder, as paths relative to it.
    static QStringList tree(const QString& folder)
    {
        QStringList entries;
        const QDir base(folder);
        const QFileInfoList infos = base.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo& info : infos) {
            entries.append(base.relativeFilePath(info.filePath()));
            if (info.isDir())
                for (const QString& inner : tree(info.filePath()))
                    entries.append(base.relativeFilePath(info.filePath()) + QLatin1Char('/') + inner);
        }
        entries.sort();
        return entries;
    }
};

TEST_F(MyStorageTest, RootWithoutDataGetsDataCreatedAndUsed)
{
    const QString root = tempPath(QStringLiteral("qz28/SAMPLES/Email"));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString before = QDir::currentPath();
    const MyStorage storage(root);
    EXPECT_EQ(storage.Directory(), root + QStringLiteral("/Data"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Data")).isDir());
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(MyStorageTest, RootWithDataCreatesNothing)
{
    const QString root = tempPath(QStringLiteral("qz28/SAMPLES/Email"));
    writeTextFile(root + QStringLiteral("/Data/kept.bin"), "kept");
    const QStringList entries = tree(root);
    const QString before = QDir::currentPath();
    const MyStorage storage(root);
    EXPECT_EQ(storage.Directory(), root + QStringLiteral("/Data"));
    // Comparing the whole tree before and after shows that no file or folder was added.
    EXPECT_EQ(tree(root), entries);
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(MyStorageTest, MissingRootFallsBackToTheWorkingDirectory)
{
    const QString parent = tempPath(QStringLiteral("qz28"));
    ASSERT_TRUE(QDir().mkpath(parent));
    // Two roots that are not usable folders: one is missing below an existing parent, and one is
    // an ordinary file.
    const QStringList cases{parent + QStringLiteral("/SAMPLES/Email"), tempPath(QStringLiteral("file-not-folder"))};
    writeTextFile(cases.at(1), "not a folder");
    for (const QString& root : cases) {
        SCOPED_TRACE(root.toStdString());
        const QStringList entries = tree(dataDir());
        const QString before = QDir::currentPath();
        const MyStorage storage(root);
        EXPECT_EQ(storage.Directory(), dataDir());
        EXPECT_EQ(QDir::currentPath(), before);
        EXPECT_EQ(tree(dataDir()), entries);
        // parent must stay empty, which shows the missing root was not made along the way.
        EXPECT_TRUE(tree(parent).isEmpty());
    }
}

TEST_F(MyStorageTest, DefaultRootIsUsuallyMissingHere)
{
    const MyStorage storage;
    EXPECT_EQ(MyStorage::DefaultRoot, QStringLiteral("C:/qz28/SAMPLES/Email"));
    EXPECT_EQ(storage.Directory(), dataDir());
    EXPECT_TRUE(tree(dataDir()).isEmpty()) << "nothing is created";
}

// Without drive letters the default root is a folder below the current directory.
TEST_F(MyStorageTest, DefaultRootBelowTheCurrentDirectoryIsTakenWhenItExists)
{
    // On a system without drive letters "C:" is an ordinary folder name, so making this path below
    // dataDir() lets the default root resolve there.
    ASSERT_TRUE(QDir().mkpath(dataDir() + QStringLiteral("/C:/qz28/SAMPLES/Email")));
    const MyStorage storage;
    EXPECT_EQ(storage.Directory(), dataDir() + QStringLiteral("/C:/qz28/SAMPLES/Email/Data"));
    EXPECT_TRUE(QFileInfo(storage.Directory()).isDir());
    // The current directory here is dataDir(), which is why the relative default root is found
    // below it.
    EXPECT_EQ(QDir::currentPath(), dataDir());
}

TEST_F(MyStorageTest, CreateNewEmailIsEmptyAndBoundToTheStore)
{
    MyStorage storage;
    const CEmail email = storage.CreateNewEmail();
    EXPECT_EQ(email.Storage(), &storage);
    EXPECT_TRUE(email.Subject().isEmpty());
    EXPECT_TRUE(email.Body().isEmpty());
    EXPECT_TRUE(email.DestList().isEmpty());
    EXPECT_EQ(email.AttachmentCount(), 0);
    EXPECT_TRUE(email.MailHeader().isEmpty());
}

} // namespace
