/*
 * Measures the filter workload on SQLite as a reference. The first run copies the Inbox of the
 * mail index into a plain table for sorting and an FTS5 table for word search, and later runs
 * reuse that file. Each query then runs to its last row under a timer, and one line per
 * measurement goes to standard output. The prepare, exec and bind helpers print SQLite's message
 * and leave callers to test the result, and unique_ptr owns every handle, so each return closes
 * it.
 */
#include "FilterBenchSqlite.h"

#include "FilterBenchData.h"

#include "store/EmailStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

// Deleters that let unique_ptr close the connection and finalize statements on every path out of a
// function.
struct Closer
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// On failure the message goes to stderr and the returned Statement holds null, so callers test it
// before use.
Statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "filter: SQLite failed on \"%s\": %s\n", sql, sqlite3_errmsg(db));
    return Statement(statement);
}

bool exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "filter: SQLite failed on \"%s\": %s\n", sql, sqlite3_errmsg(db));
    return false;
}

void bindText(sqlite3_stmt* statement, int column, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because bytes is destroyed when
    // this function returns.
    sqlite3_bind_text(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Copies the Inbox of the mail index into a table and its FTS5 index.
bool build(sqlite3* db)
{
    // All rows go in one transaction, so the inserts are not committed one by one. The tokenizer
    // folds accents, so a search for muller also finds the name written with an accent.
    if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "BEGIN") ||
        !exec(db, "CREATE TABLE mail(id INTEGER PRIMARY KEY, e_date TEXT, e_time TEXT, sender TEXT,"
                  " recipient TEXT, subject TEXT, size INTEGER)") ||
        !exec(db, "CREATE VIRTUAL TABLE mail_fts USING fts5(subject, sender, recipients, body,"
                  " tokenize = 'unicode61 remove_diacritics 2')"))
        return false;
    const Statement row = prepare(db, "INSERT INTO mail VALUES(?, ?, ?, ?, ?, ?, ?)");
    const Statement text = prepare(db, "INSERT INTO mail_fts(rowid, subject, sender, recipients, body)"
                                       " VALUES(?, ?, ?, ?, ?)");
    if (!row || !text)
        return false;
    EmailStore store;
    // The scopes limit GoTop and Skip to the Inbox within the box-and-date order; if any of these
    // calls fails, nothing is copied and build returns false.
    const bool scoped = store.Used() && store.SetOrder(EmailStore::OrderBoxDate) &&
                        store.OrderTopScope(MailboxCode::Inbox) && store.OrderBottomScope(MailboxCode::Inbox);
    bool done = scoped;
    for (bool more = scoped && store.GoTop(); done && more; more = store.Skip()) {
        const qint64 id = store.RecNo();
        const QString header = store.FieldGet(EmailField::Header).toString();
        sqlite3_bind_int64(row.get(), 1, id);
        // The date is stored as yyyyMMdd text, so sorting the text, with e_time after it as the
        // Date sort does, gives date order.
        bindText(row.get(), 2, store.FieldGet(EmailField::Date).toDate().toString(QStringLiteral("yyyyMMdd")));
        bindText(row.get(), 3, store.FieldGet(EmailField::Time).toString());
        bindText(row.get(), 4, store.FieldGet(EmailField::From).toString().trimmed());
        bindText(row.get(), 5, store.FieldGet(EmailField::To).toString().trimmed());
        bindText(row.get(), 6, store.FieldGet(EmailField::Subject).toString().trimmed());
        sqlite3_bind_int64(row.get(), 7, store.FieldGet(EmailField::Size).toLongLong());
        sqlite3_bind_int64(text.get(), 1, id);
        bindText(text.get(), 2, store.FieldGet(EmailField::Subject).toString());
        bindText(text.get(), 3, store.FieldGet(EmailField::From).toString());
        // The whole header goes into the recipients column, so a filter on recipients also sees
        // the To and Cc lines and every other header line.
        bindText(text.get(), 4, header);
        bindText(text.get(), 5,
                 store.FieldGet(EmailField::Body).toString() + QLatin1Char('\n') +
                     store.FieldGet(EmailField::BodyHtml).toString());
        // The loop stops at the first insert that fails, and COMMIT is then skipped. The resets
        // let the same two statements take the next row, and every parameter is bound again on
        // each pass.
        done = sqlite3_step(row.get()) == SQLITE_DONE && sqlite3_step(text.get()) == SQLITE_DONE;
        sqlite3_reset(row.get());
        sqlite3_reset(text.get());
    }
    return done && exec(db, "COMMIT");
}

// Runs a query to its end; the rows it gave, or -1 when it failed.
int countRows(sqlite3* db, const char* sql, const QString& argument = QString())
{
    const Statement query = prepare(db, sql);
    if (!query)
        return -1;
    if (!argument.isNull())
        bindText(query.get(), 1, argument);
    int rows = 0;
    int step = SQLITE_ROW;
    // Reading the first column of each row means the time includes fetching a value, not only
    // stepping.
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
        sqlite3_column_int64(query.get(), 0);
        ++rows;
    }
    // Any step result other than SQLITE_ROW ends the loop, and only SQLITE_DONE counts as success.
    return step == SQLITE_DONE ? rows : -1;
}

// "invoice muller" as FTS5 prefix terms: "invoice"* AND "muller"*.
QString prefixQuery(const QString& typed)
{
    QStringList terms;
    for (const QString& word : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        terms << QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                     QStringLiteral("\"*");
    return terms.join(QStringLiteral(" AND "));
}

} // namespace

bool runFilterSqliteReference(const QString& dir)
{
    const QString path = QDir(dir).filePath(QStringLiteral("filter-reference.sqlite"));
    // Existence is checked before sqlite3_open, which creates a missing file, to decide whether
    // the tables must still be built.
    const bool made = QFile::exists(path);
    sqlite3* opened = nullptr;
    const int status = sqlite3_open(QFile::encodeName(path).constData(), &opened);
    // The handle is owned before the status is checked, so it is closed on the failing path too.
    const Database db(opened);
    if (status != SQLITE_OK)
        return false;
    if (!made) {
        QElapsedTimer clock;
        clock.start();
        if (!build(db.get()))
            return false;
        std::printf("sqlite fts_build seconds=%.1f\n", double(clock.nsecsElapsed()) / 1e9);
    }
    for (int words = 1; words <= 3; ++words) {
        QElapsedTimer clock;
        clock.start();
        const int matches =
            countRows(db.get(), "SELECT rowid FROM mail_fts WHERE mail_fts MATCH ?",
                      QStringLiteral("{subject sender recipients} : (%1)").arg(prefixQuery(filterWord(words))));
        if (matches < 0)
            return false;
        std::printf("sqlite filter words=%d ms=%.1f matches=%d\n", words, double(clock.nsecsElapsed()) / 1e6, matches);
    }
    const struct
    {
        const char* name;
        const char* sql;
    } sorts[] = {
        {"Date", "SELECT id FROM mail ORDER BY e_date, e_time"},
        {"From", "SELECT id FROM mail ORDER BY sender COLLATE NOCASE"},
        {"Subject", "SELECT id FROM mail ORDER BY subject COLLATE NOCASE"},
        {"Size", "SELECT id FROM mail ORDER BY size"},
    };
    for (const auto& sort : sorts) {
        QElapsedTimer clock;
        clock.start();
        // Each sort runs to the last row, so the time covers ordering the whole table.
        if (countRows(db.get(), sort.sql) < 0)
            return false;
        std::printf("sqlite sort column=%s ms=%.1f\n", sort.name, double(clock.nsecsElapsed()) / 1e6);
    }
    // The message count is taken before the clock starts, so only the body search is timed.
    const int messages = countRows(db.get(), "SELECT id FROM mail");
    QElapsedTimer clock;
    clock.start();
    const int matches = countRows(db.get(), "SELECT rowid FROM mail_fts WHERE mail_fts MATCH ?",
                                  QStringLiteral("body : (%1)").arg(prefixQuery(filterBodyWord())));
    if (messages < 0 || matches < 0)
        return false;
    std::printf("sqlite body messages=%d seconds=%.3f matches=%d\n", messages, double(clock.nsecsElapsed()) / 1e9,
                matches);
    return true;
}
