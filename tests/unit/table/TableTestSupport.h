#pragma once

#include "TestEnvironment.h"

#include "platform/table/DbServer.h"

#include <QDate>
#include <QList>
#include <QString>

#include <vector>

// A table test: its own data folder, and every error the table layer reports is
// collected; a test that does not expect errors fails when one comes.
class TableTest : public TestEnvironment
{
public:
    // Appends and commits one mail record; returns its record number.
    static qint64 addMail(DbServer& table, const QString& box, const QDate& date, const QString& subject,
                          const QString& body = QString());
    // The record numbers a walk from GoTop (or back from GoBottom) visits.
    static QList<qint64> walk(DbServer& table);
    static QList<qint64> walkBackwards(DbServer& table);

protected:
    void SetUp() override;
    void TearDown() override;

    // Errors reported so far; a test that provokes some takes them with takeErrors().
    std::vector<DbError> takeErrors();

    FileSpec tableFile(const QString& fileName) const { return FileSpec(fileName, dataDir()); }
    QString path(const QString& fileName) const { return dataDir() + QLatin1Char('/') + fileName; }

    // A small mail table, MAIL.DBF: BOXID C(5), E_DATE D, E_SUBJECT C(40), E_BODY M,
    // E_UNREAD L, E_SIZE N(10), with tag BOXDATE on BOXID+DTOS(E_DATE).
    void createMailTable(const QString& fileName = QStringLiteral("MAIL.DBF"));
    // A contacts-like table, PEOPLE.DBF: NAME C(20), EMAIL C(30), tag NAME on NAME.
    void createPeopleTable(const QString& fileName = QStringLiteral("PEOPLE.DBF"));

private:
    std::vector<DbError> m_errors;
    DbServer::ErrorHandler m_previous;
};

// Copies the table files (any extension) of base name from one folder to another.
void copyTableFiles(const QString& from, const QString& to, const QString& baseName);

// Damage for the tests of damaged files: bytes overwritten in place, a file cut short.
void patchFile(const QString& path, qint64 offset, const QByteArray& bytes);
void cutFile(const QString& path, qint64 size);
// A number in the byte orders of the files: little-endian (DBF, CDX) and big-endian (FPT).
QByteArray le32(quint32 value);
QByteArray be32(quint32 value);
