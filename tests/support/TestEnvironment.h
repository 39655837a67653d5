#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

// Base fixture: every test gets its own data directory (made the working directory)
// and its own per-user settings file, and starts with an empty UserInfo.
class TestEnvironment : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString dataDir() const { return m_dataDir; }
    QString configDir() const { return m_configDir; }
    // A path inside the test's temporary folder.
    QString tempPath(const QString& name) const;

private:
    QTemporaryDir m_root;
    QString m_dataDir;
    QString m_configDir;
    QString m_previousDir;
};

// Writes text to a file, creating its folder; fails the test when it cannot.
void writeTextFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
