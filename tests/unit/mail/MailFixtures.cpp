/*
 * Locates and reads the sample mail messages under the source tree named by ORVEX_SOURCE_DIR; a
 * file that cannot be opened records a test failure.
 */
#include "MailFixtures.h"

#include <gtest/gtest.h>

#include <QFile>

QString mailFixturePath(const QString& name)
{
    return QString::fromLocal8Bit(qgetenv("ORVEX_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/mail/") + name;
}

QByteArray mailFixture(const QString& name)
{
    QFile file(mailFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}
