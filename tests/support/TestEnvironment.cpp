/*
 * Gives each test a private data folder, which becomes the working directory, and a private
 * settings folder inside one temporary directory. TearDown restores the previous working
 * directory, and both SetUp and TearDown clear UserInfo. Two free helpers write and read whole
 * files for tests.
 */
#include "TestEnvironment.h"

#include "settings/UserInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

void TestEnvironment::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_dataDir = m_root.path() + QStringLiteral("/data");
    m_configDir = m_root.path() + QStringLiteral("/config");
    ASSERT_TRUE(QDir().mkpath(m_dataDir));
    ASSERT_TRUE(QDir().mkpath(m_configDir));
    // Redirects every native per-user QSettings file to this test's config folder, so settings
    // never leak between tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configDir);
    m_previousDir = QDir::currentPath();
    // The previous directory is saved first so TearDown can return to it. Relative paths used by
    // the code under test then land in the data folder.
    ASSERT_TRUE(QDir::setCurrent(m_dataDir));
    UserInfo.clear();
}

void TestEnvironment::TearDown()
{
    // Moves out of the data folder before m_root deletes the whole temporary tree when the fixture
    // is destroyed.
    QDir::setCurrent(m_previousDir);
    UserInfo.clear();
}

QString TestEnvironment::tempPath(const QString& name) const
{
    return m_root.path() + QLatin1Char('/') + name;
}

void writeTextFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT in a void helper only leaves the helper; the calling test keeps running but is
    // marked failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which looks the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
