/*
 * Runs the same table workload on SQLite for comparison. A small Sqlite wrapper owns the
 * connection and reports failed statements together with SQLite's message. Its nested Statement
 * owns one prepared statement and converts to sqlite3_stmt* for the C API. runSqliteTable deletes
 * any earlier database and its WAL files, and creates a table with the mail columns plus an index
 * on box and date. It then appends, scans, seeks and vacuums in turn, stopping at the first
 * failure.
 */
#include "TableBenchSqlite.h"

#include "store/EmailStore.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdio>

namespace {

class Sqlite
{
public:
    explicit Sqlite(const QString& path)
    {
        // sqlite3_open can set m_db even when it fails, and the destructor closes it either way;
        // sqlite3_close accepts a null handle.
        m_ok = sqlite3_open(QFile::encodeName(path).constData(), &m_db) == SQLITE_OK;
    }
    ~Sqlite() { sqlite3_close(m_db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    bool ok() const { return m_ok; }
    bool exec(const char* sql) { return report(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
    // A prepared statement, finalized with the object.
    class Statement
    {
    public:
        Statement(Sqlite& db, const char* sql)
        {
            // When the prepare fails, m_statement stays null, which ok() reports; sqlite3_finalize
            // on null does nothing.
            db.report(sqlite3_prepare_v2(db.m_db, sql, -1, &m_statement, nullptr) == SQLITE_OK, sql);
        }
        ~Statement() { sqlite3_finalize(m_statement); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        bool ok() const { return m_statement != nullptr; }
        operator sqlite3_stmt*() const { return m_statement; }

    private:
        sqlite3_stmt* m_statement = nullptr;
    };

private:
    bool report(bool done, const char* sql)
    {
        if (!done)
            std::fprintf(stderr, "table: SQLite failed on \"%s\": %s\n", sql, sqlite3_errmsg(m_db));
        return done;
    }

    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

void bindText(sqlite3_stmt* statement, int column, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The copy is needed because the QByteArray is
    // destroyed when this function returns.
    sqlite3_bind_text(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

bool createTable(Sqlite& db)
{
    // In WAL mode with synchronous NORMAL, SQLite does not sync the file on every commit, which
    // affects the per-record commit times.
    return db.exec("PRAGMA journal_mode=WAL") && db.exec("PRAGMA synchronous=NORMAL") &&
           db.exec("CREATE TABLE email(boxid TEXT, e_date TEXT, e_time TEXT, e_user TEXT, e_to TEXT, e_from TEXT,"
                   " e_unread INTEGER, e_subject TEXT, e_priority INTEGER, e_size INTEGER, e_header TEXT, e_body TEXT,"
                   " e_bodyhtml TEXT, e_atch INTEGER, e_attachs TEXT, e_sent INTEGER)") &&
           db.exec("CREATE INDEX boxdate ON email(boxid, e_date)");
}

bool appendAll(Sqlite& db, int rows, const BenchMailMaker& maker, BenchFigures& figures)
{
    const Sqlite::Statement insert(db, "INSERT INTO email(boxid, e_date, e_time, e_user, e_to, e_from, e_unread,"
                                       " e_subject, e_priority, e_size, e_header, e_body, e_atch, e_sent)"
                                       " VALUES(?, ?, ?, 'ADMIN', ?, ?, 1, ?, 3, ?, ?, ?, 0, 0)");
    bool done = insert.ok();
    figures.append = benchSeconds([&] {
        for (int i = 0; i < rows && done; ++i) {
            const BenchMail mail = maker.make(i);
            // Each mail gets its own transaction, as our engine commits each record on its own.
            done = db.exec("BEGIN");
            bindText(insert, 1, mail.box);
            bindText(insert, 2, mail.date.toString(QStringLiteral("yyyyMMdd")));
            bindText(insert, 3, mail.time);
            bindText(insert, 4, mail.to);
            bindText(insert, 5, mail.from);
            bindText(insert, 6, mail.subject);
            sqlite3_bind_int64(insert, 7, mail.size);
            bindText(insert, 8, mail.header);
            bindText(insert, 9, mail.body);
            done = done && sqlite3_step(insert) == SQLITE_DONE;
            // Resetting after every step lets the statement run again. Its bindings stay in place
            // until they are rebound.
            sqlite3_reset(insert);
            done = done && db.exec("COMMIT");
        }
    });
    return done;
}

bool scanOutbox(Sqlite& db, BenchFigures& figures)
{
    const Sqlite::Statement scan(db, "SELECT rowid, e_subject, e_from, e_date, e_size, e_unread FROM email"
                                     " WHERE boxid = ? ORDER BY boxid, e_date, rowid");
    int step = SQLITE_DONE;
    figures.scan = benchSeconds([&] {
        if (!scan.ok())
            return;
        bindText(scan, 1, MailboxCode::Outbox);
        // An error code ends the loop like the end of rows. The final step == SQLITE_DONE check
        // then tells the two apart.
        while ((step = sqlite3_step(scan)) == SQLITE_ROW) {
            columnText(scan, 1);
            columnText(scan, 2);
            QDate::fromString(columnText(scan, 3), QStringLiteral("yyyyMMdd"));
            figures.scannedSize += sqlite3_column_int64(scan, 4);
            sqlite3_column_int(scan, 5);
            ++figures.scanned;
        }
        sqlite3_reset(scan);
    });
    return scan.ok() && step == SQLITE_DONE;
}

bool seekAll(Sqlite& db, int rows, const BenchMailMaker& maker, BenchFigures& figures)
{
    // Returns the first mail of the box dated on or after the target date, or no row.
    const Sqlite::Statement seek(db, "SELECT rowid, e_subject FROM email WHERE boxid = ? AND e_date >= ?"
                                     " ORDER BY boxid, e_date, rowid LIMIT 1");
    const std::vector<int> targets = benchSeekTargets(rows);
    bool done = seek.ok();
    figures.seek = benchSeconds([&] {
        for (std::size_t t = 0; t < targets.size() && done; ++t) {
            const BenchMail mail = maker.make(targets[t]);
            bindText(seek, 1, mail.box);
            bindText(seek, 2, mail.date.toString(QStringLiteral("yyyyMMdd")));
            const int step = sqlite3_step(seek);
            if (step == SQLITE_ROW) {
                columnText(seek, 1);
                ++figures.found;
            }
            // Both a row and no row count as success; any other code stops the loop.
            done = step == SQLITE_ROW || step == SQLITE_DONE;
            sqlite3_reset(seek);
        }
    });
    return done;
}

bool deleteAndVacuum(Sqlite& db, BenchFigures& figures)
{
    // rowid % 10 removes rowids 10, 20 and so on. In this new table the rowids run from 1 in
    // insert order, so these are the records our engine deletes.
    if (!db.exec("DELETE FROM email WHERE rowid % 10 = 0"))
        return false;
    bool done = false;
    figures.pack = benchSeconds([&] { done = db.exec("VACUUM"); });
    return done;
}

} // namespace

bool runSqliteTable(const QString& dir, int rows, const BenchMailMaker& maker, BenchFigures& figures)
{
    const QString path = dir + QStringLiteral("/bench.sqlite");
    // The -wal and -shm files are removed too, because WAL mode keeps them beside the database.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    Sqlite db(path);
    if (!db.ok()) {
        std::fprintf(stderr, "table: SQLite cannot open %s\n", qPrintable(path));
        return false;
    }
    return createTable(db) && appendAll(db, rows, maker, figures) && scanOutbox(db, figures) &&
           seekAll(db, rows, maker, figures) && deleteAndVacuum(db, figures);
}
