/*
 * Runs the table workload on DbServer. It recreates the EMAIL table files, then appends, scans the
 * Outbox, seeks and packs, in that order. Each step is timed into BenchFigures, and the chain
 * stops at the first failure. An ErrorTally lives for the whole run and counts the errors the
 * engine reports through its handler, so a step that returns success after reporting an error
 * still fails the run.
 */
#include "TableBenchOurs.h"

#include "platform/table/DbServer.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"

#include <QFile>

#include <cstdio>

namespace {

// Counts the errors the engine reports while it lives, and writes them to stderr.
class ErrorTally
{
public:
    ErrorTally()
    {
        // The handler being replaced is kept, and the destructor puts it back. Copying is deleted
        // because the new handler captures this.
        m_previous = DbServer::SetErrorHandler([this](const DbError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.text()));
            ++m_count;
        });
    }
    ~ErrorTally() { DbServer::SetErrorHandler(m_previous); }
    ErrorTally(const ErrorTally&) = delete;
    ErrorTally& operator=(const ErrorTally&) = delete;

    int count() const { return m_count; }

private:
    DbServer::ErrorHandler m_previous;
    int m_count = 0;
};

bool check(bool done, const char* what)
{
    if (!done)
        std::fprintf(stderr, "table: our engine failed to %s\n", what);
    return done;
}

bool appendMail(DbServer& table, const BenchMail& mail)
{
    using namespace EmailField;
    // User, Unread and Priority get the same fixed values that the SQLite insert uses.
    return table.Append() && table.FieldPut(BoxId, mail.box) && table.FieldPut(Date, mail.date) &&
           table.FieldPut(Time, mail.time) && table.FieldPut(User, QStringLiteral("ADMIN")) &&
           table.FieldPut(To, mail.to) && table.FieldPut(From, mail.from) && table.FieldPut(Unread, true) &&
           table.FieldPut(Subject, mail.subject) && table.FieldPut(Priority, 3) && table.FieldPut(Size, mail.size) &&
           table.FieldPut(Header, mail.header) && table.FieldPut(Body, mail.body) && table.Commit();
}

bool appendAll(DbServer& table, int rows, const BenchMailMaker& maker, BenchFigures& figures)
{
    bool done = true;
    figures.append = benchSeconds([&] {
        // The loop stops at the first failed append, so only the appends made up to then are
        // timed.
        for (int i = 0; i < rows && done; ++i)
            done = appendMail(table, maker.make(i));
    });
    return check(done, "append a mail");
}

// One mailbox walked by scope, five fields read per mail.
bool scanOutbox(DbServer& table, BenchFigures& figures)
{
    using namespace EmailField;
    if (!check(table.SetOrder(EmailStore::OrderBoxDate), "set the order"))
        return false;
    bool scoped = false;
    figures.scan = benchSeconds([&] {
        // Setting both scope ends to the Outbox code limits the walk under the box-and-date order
        // to that mailbox.
        scoped = table.OrderTopScope(MailboxCode::Outbox) && table.OrderBottomScope(MailboxCode::Outbox);
        // The walk ends when Skip returns false. The Eof check afterwards tells a walk that
        // reached the end from one that stopped early.
        for (bool on = scoped && table.GoTop(); on; on = table.Skip()) {
            table.FieldGet(Subject);
            table.FieldGet(From);
            table.FieldGet(Date);
            figures.scannedSize += table.FieldGet(Size).toLongLong();
            table.FieldGet(Unread);
            ++figures.scanned;
        }
        table.ClearOrderScope();
    });
    return check(scoped, "set the scope") && check(table.Eof(), "walk the mailbox to its end");
}

// Not finding a key is no failure; an error the engine reports is.
bool seekAll(DbServer& table, int rows, const BenchMailMaker& maker, BenchFigures& figures, const ErrorTally& errors)
{
    const std::vector<int> targets = benchSeekTargets(rows);
    figures.seek = benchSeconds([&] {
        for (const int i : targets) {
            const BenchMail mail = maker.make(i);
            // The key is the box followed by the date as yyyyMMdd. A miss is simply not counted.
            if (table.Seek(mail.box + mail.date.toString(QStringLiteral("yyyyMMdd")))) {
                table.FieldGet(EmailField::Subject);
                ++figures.found;
            }
        }
    });
    // Any error the tally has counted so far fails this step, including errors from earlier steps.
    return check(errors.count() == 0, "seek");
}

// Every tenth record deleted, then the pack.
bool deleteAndPack(DbServer& table, int rows, BenchFigures& figures)
{
    // Deletes record numbers 10, 20 and so on up to rows. For example, 100,000 rows lose 10,000,
    // which leaves the 90,000 the LastRec check expects after the pack.
    for (int recNo = 10; recNo <= rows; recNo += 10) {
        if (!check(table.GoTo(recNo) && table.Delete(), "delete a record"))
            return false;
    }
    bool packed = false;
    figures.pack = benchSeconds([&] { packed = table.Pack(); });
    return check(packed, "pack") && check(table.LastRec() == rows - rows / 10, "keep the live records");
}

} // namespace

bool runOurTable(const QString& dir, int rows, const BenchMailMaker& maker, BenchFigures& figures)
{
    const ErrorTally errors;
    // The three table files are removed first so that Create starts an empty table.
    for (const char* name : {"EMAIL.DBF", "EMAIL.FPT", "EMAIL.CDX"})
        QFile::remove(dir + QLatin1Char('/') + QLatin1String(name));
    const FileSpec file(EmailStore::TableName, dir);
    if (!check(DbServer::Create(file, EmailTableFields(), EmailTableTags()), "create the table"))
        return false;
    DbServer table(file);
    const bool done = check(table.Used(), "open the table") && appendAll(table, rows, maker, figures) &&
                      scanOutbox(table, figures) && seekAll(table, rows, maker, figures, errors) &&
                      deleteAndPack(table, rows, figures);
    return done && check(errors.count() == 0, "work without reporting errors");
}
