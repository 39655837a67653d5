/*
 * Shared fixture and helpers for the table tests. SetUp installs an error handler that pushes
 * every DbError into m_errors and keeps the handler it replaced; TearDown turns each error still
 * collected into a test failure and then puts the old handler back. A test that provokes errors
 * must therefore drain them with takeErrors before it ends. The free helpers build tables, append
 * and walk records, copy table files and overwrite or cut bytes for the tests of damaged files.
 */
#include "TableTestSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>

void TableTest::SetUp()
{
    TestEnvironment::SetUp();
    // The lambda captures this, so it must not outlive the fixture; TearDown replaces it with the
    // saved handler.
    m_previous = DbServer::SetErrorHandler([this](const DbError& error) { m_errors.push_back(error); });
}

void TableTest::TearDown()
{
    for (const DbError& error : m_errors)
        ADD_FAILURE() << "unexpected table error: " << error.text().toStdString();
    DbServer::SetErrorHandler(m_previous);
    TestEnvironment::TearDown();
}

std::vector<DbError> TableTest::takeErrors()
{
    // std::exchange returns the collected errors and leaves m_errors empty, so TearDown only sees
    // errors raised after this call.
    return std::exchange(m_errors, {});
}

void TableTest::createMailTable(const QString& fileName)
{
    const QList<DbFieldSpec> fields = {
        {QStringLiteral("BOXID"), QLatin1Char('C'), 5, 0},      {QStringLiteral("E_DATE"), QLatin1Char('D'), 8, 0},
        {QStringLiteral("E_SUBJECT"), QLatin1Char('C'), 40, 0}, {QStringLiteral("E_BODY"), QLatin1Char('M'), 10, 0},
        {QStringLiteral("E_UNREAD"), QLatin1Char('L'), 1, 0},   {QStringLiteral("E_SIZE"), QLatin1Char('N'), 10, 0},
    };
    ASSERT_TRUE(DbServer::Create(tableFile(fileName), fields,
                                 {{QStringLiteral("BOXDATE"), QStringLiteral("BOXID+DTOS(E_DATE)")}}));
}

void TableTest::createPeopleTable(const QString& fileName)
{
    const QList<DbFieldSpec> fields = {
        {QStringLiteral("NAME"), QLatin1Char('C'), 20, 0},
        {QStringLiteral("EMAIL"), QLatin1Char('C'), 30, 0},
    };
    ASSERT_TRUE(DbServer::Create(tableFile(fileName), fields, {{QStringLiteral("NAME"), QStringLiteral("NAME")}}));
}

qint64 TableTest::addMail(DbServer& table, const QString& box, const QDate& date, const QString& subject,
                          const QString& body)
{
    EXPECT_TRUE(table.Append());
    EXPECT_TRUE(table.FieldPut(QStringLiteral("BOXID"), box));
    EXPECT_TRUE(table.FieldPut(QStringLiteral("E_DATE"), date));
    EXPECT_TRUE(table.FieldPut(QStringLiteral("E_SUBJECT"), subject));
    // An empty body leaves E_BODY untouched, so no memo is written for such a record.
    if (!body.isEmpty()) {
        EXPECT_TRUE(table.FieldPut(QStringLiteral("E_BODY"), body));
    }
    EXPECT_TRUE(table.Commit());
    // Read after Commit, RecNo is the number of the record just appended.
    return table.RecNo();
}

QList<qint64> TableTest::walk(DbServer& table)
{
    QList<qint64> seen;
    // If GoTop fails (an empty table or an empty scope), the list stays empty.
    for (bool more = table.GoTop(); more; more = table.Skip())
        seen.append(table.RecNo());
    return seen;
}

QList<qint64> TableTest::walkBackwards(DbServer& table)
{
    QList<qint64> seen;
    // The loop stops when a move fails and also as soon as BOF is set.
    for (bool more = table.GoBottom(); more && !table.BOF(); more = table.Skip(-1))
        seen.append(table.RecNo());
    return seen;
}

void copyTableFiles(const QString& from, const QString& to, const QString& baseName)
{
    QDir().mkpath(to);
    const QDir source(from);
    // The pattern matches the base name with any extension, e.g. MAIL.DBF, MAIL.CDX and MAIL.FPT
    // for base name MAIL.
    for (const QString& name : source.entryList({baseName + QStringLiteral(".*")}, QDir::Files)) {
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        QFile::remove(to + QLatin1Char('/') + name);
        QFile::copy(source.filePath(name), to + QLatin1Char('/') + name);
    }
}

void patchFile(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void cutFile(const QString& path, qint64 size)
{
    ASSERT_TRUE(QFile::resize(path, size)) << path.toStdString();
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    // Lowest byte first: 0x12345678 gives the bytes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

QByteArray be32(quint32 value)
{
    QByteArray bytes = le32(value);
    // The same bytes reversed: 0x12345678 gives 12 34 56 78.
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}
