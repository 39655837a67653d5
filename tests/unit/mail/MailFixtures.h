#pragma once

#include <QByteArray>
#include <QString>

// The sample messages under tests/fixtures/mail.
QString mailFixturePath(const QString& name);
QByteArray mailFixture(const QString& name);
