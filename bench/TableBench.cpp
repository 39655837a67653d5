#include "TableBench.h"

#include "BenchCommon.h"

#include "platform/table/DbServer.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSeeks = 10000;
const QDate kFirstDay(2020, 1, 1);

// The content of mail number i, the same for both engines.
struct Mail
{
    QString box;
    QDate date;
    QString time;
    QString to;
    QString from;
    QString subject;
    qint64 size = 0;
    QString header;
    QString body;
};

class MailMaker
{
public:
    explicit MailMaker(int rows)
        : m_rows(rows)
    {
        QRandomGenerator random(4711);
        static const char* words[] = {"meeting", "report", "invoice", "project", "holiday", "budget", "review",
                                      "schedule", "the", "and", "for", "with", "please", "thanks", "regards"};
        while (m_text.size() < 8192)
            m_text += QLatin1String(words[random.bounded(int(std::size(words)))]) + QLatin1Char(' ');
    }

    Mail make(int i) const
    {
        Mail mail;
        mail.box = QStringLiteral("BOX0%1").arg(1 + i % 4);
        mail.date = kFirstDay.addDays(qint64(i) * 1000 / m_rows);
        mail.time = QStringLiteral("%1:%2:%3").arg(i / 3600 % 24, 2, 10, QLatin1Char('0')).arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        mail.to = QStringLiteral("Receiver %1 <receiver%1@example.org>").arg(i % 97);
        mail.from = QStringLiteral("Sender %1").arg(i % 89);
        mail.subject = QStringLiteral("Subject of message %1").arg(i);
        mail.body = m_text.mid(i % 4096, 4096);
        mail.header = QStringLiteral("From: %1 <sender@example.org>\r\nTo: %2\r\nSubject: %3\r\nDate: %4\r\n"
                                     "Message-ID: <%5@example.org>\r\nMIME-Version: 1.0\r\n"
                                     "Content-Type: text/plain; charset=utf-8\r\n")
                          .arg(mail.from, mail.to, mail.subject, mail.date.toString(Qt::RFC2822Date))
                          .arg(i);
        mail.size = mail.header.size() + mail.body.size();
        return mail;
    }

private:
    int m_rows;
    QString m_text;
};

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Figures
{
    double append = 0;
    double scan = 0;
    double seek = 0;
    double pack = 0;
    qint64 scanned = 0;
    qint64 found = 0;
};

// Random records to seek, the same for both engines.
std::vector<int> seekTargets(int rows)
{
    QRandomGenerator random(1234);
    std::vector<int> targets;
    for (int i = 0; i < kSeeks; ++i)
        targets.push_back(int(random.bounded(rows)));
    return targets;
}

bool runOurs(const QString& dir, int rows, const MailMaker& maker, Figures& figures)
{
    for (const char* name : {"EMAIL.DBF", "EMAIL.FPT", "EMAIL.CDX"})
        QFile::remove(dir + QLatin1Char('/') + QLatin1String(name));
    const FileSpec file(EmailStore::TableName, dir);
    if (!DbServer::Create(file, EmailTableFields(), EmailTableTags()))
        return false;
    DbServer table(file);
    if (!table.Used())
        return false;

    using namespace EmailField;
    bool written = true;
    figures.append = seconds([&] {
        for (int i = 0; i < rows && written; ++i) {
            const Mail mail = maker.make(i);
            written = table.Append() && table.FieldPut(BoxId, mail.box) && table.FieldPut(Date, mail.date) &&
                      table.FieldPut(Time, mail.time) && table.FieldPut(User, QStringLiteral("ADMIN")) &&
                      table.FieldPut(To, mail.to) && table.FieldPut(From, mail.from) &&
                      table.FieldPut(Unread, true) && table.FieldPut(Subject, mail.subject) &&
                      table.FieldPut(Priority, 3) && table.FieldPut(Size, mail.size) &&
                      table.FieldPut(Header, mail.header) && table.FieldPut(Body, mail.body) && table.Commit();
        }
    });
    if (!written || !table.SetOrder(EmailStore::OrderBoxDate))
        return false;

    figures.scan = seconds([&] {
        if (!table.OrderTopScope(MailboxCode::Outbox) || !table.OrderBottomScope(MailboxCode::Outbox))
            return;
        for (bool more = table.GoTop(); more; more = table.Skip()) {
            table.FieldGet(Subject);
            table.FieldGet(From);
            table.FieldGet(Date);
            table.FieldGet(Size);
            table.FieldGet(Unread);
            ++figures.scanned;
        }
        table.ClearOrderScope();
    });

    const std::vector<int> targets = seekTargets(rows);
    figures.seek = seconds([&] {
        for (const int i : targets) {
            const Mail mail = maker.make(i);
            if (table.Seek(mail.box + mail.date.toString(QStringLiteral("yyyyMMdd")))) {
                table.FieldGet(Subject);
                ++figures.found;
            }
        }
    });

    for (int recNo = 10; recNo <= rows; recNo += 10) {
        if (!table.GoTo(recNo) || !table.Delete())
            return false;
    }
    bool packed = false;
    figures.pack = seconds([&] { packed = table.Pack(); });
    return packed && table.LastRec() == rows - rows / 10;
}

class Sqlite
{
public:
    explicit Sqlite(const QString& path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
    }
    ~Sqlite() { sqlite3_close(m_db); }
    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        return statement;
    }

private:
    sqlite3* m_db = nullptr;
};

void bindText(sqlite3_stmt* statement, int column, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

bool runSqlite(const QString& dir, int rows, const MailMaker& maker, Figures& figures)
{
    const QString path = dir + QStringLiteral("/bench.sqlite");
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    Sqlite db(path);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    db.exec("CREATE TABLE email(boxid TEXT, e_date TEXT, e_time TEXT, e_user TEXT, e_to TEXT, e_from TEXT,"
            " e_unread INTEGER, e_subject TEXT, e_priority INTEGER, e_size INTEGER, e_header TEXT, e_body TEXT,"
            " e_bodyhtml TEXT, e_atch INTEGER, e_attachs TEXT, e_sent INTEGER)");
    db.exec("CREATE INDEX boxdate ON email(boxid, e_date)");

    sqlite3_stmt* insert = db.prepare("INSERT INTO email(boxid, e_date, e_time, e_user, e_to, e_from, e_unread,"
                                      " e_subject, e_priority, e_size, e_header, e_body, e_atch, e_sent)"
                                      " VALUES(?, ?, ?, 'ADMIN', ?, ?, 1, ?, 3, ?, ?, ?, 0, 0)");
    figures.append = seconds([&] {
        for (int i = 0; i < rows; ++i) {
            const Mail mail = maker.make(i);
            db.exec("BEGIN");
            bindText(insert, 1, mail.box);
            bindText(insert, 2, mail.date.toString(QStringLiteral("yyyyMMdd")));
            bindText(insert, 3, mail.time);
            bindText(insert, 4, mail.to);
            bindText(insert, 5, mail.from);
            bindText(insert, 6, mail.subject);
            sqlite3_bind_int64(insert, 7, mail.size);
            bindText(insert, 8, mail.header);
            bindText(insert, 9, mail.body);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            db.exec("COMMIT");
        }
    });
    sqlite3_finalize(insert);

    sqlite3_stmt* scan = db.prepare("SELECT rowid, e_subject, e_from, e_date, e_size, e_unread FROM email"
                                    " WHERE boxid = ? ORDER BY boxid, e_date, rowid");
    figures.scan = seconds([&] {
        bindText(scan, 1, MailboxCode::Outbox);
        while (sqlite3_step(scan) == SQLITE_ROW) {
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(scan, 1)));
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(scan, 2)));
            QDate::fromString(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(scan, 3))),
                              QStringLiteral("yyyyMMdd"));
            sqlite3_column_int64(scan, 4);
            sqlite3_column_int(scan, 5);
            ++figures.scanned;
        }
        sqlite3_reset(scan);
    });
    sqlite3_finalize(scan);

    sqlite3_stmt* seek = db.prepare("SELECT rowid, e_subject FROM email WHERE boxid = ? AND e_date >= ?"
                                    " ORDER BY boxid, e_date, rowid LIMIT 1");
    const std::vector<int> targets = seekTargets(rows);
    figures.seek = seconds([&] {
        for (const int i : targets) {
            const Mail mail = maker.make(i);
            bindText(seek, 1, mail.box);
            bindText(seek, 2, mail.date.toString(QStringLiteral("yyyyMMdd")));
            if (sqlite3_step(seek) == SQLITE_ROW) {
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(seek, 1)));
                ++figures.found;
            }
            sqlite3_reset(seek);
        }
    });
    sqlite3_finalize(seek);

    db.exec("DELETE FROM email WHERE rowid % 10 = 0");
    figures.pack = seconds([&] { db.exec("VACUUM"); });
    return true;
}

void printLine(const char* workload, double ours, double sqlite)
{
    std::printf("%s ours=%.3f sqlite=%.3f ratio=%.2f\n", workload, ours, sqlite, sqlite > 0 ? ours / sqlite : 0.0);
}

} // namespace

int runTableBench(const QStringList& args)
{
    const int rows = optionValue(args, QStringLiteral("rows"), QStringLiteral("100000")).toInt();
    const QString dir = QDir(optionValue(args, QStringLiteral("dir"), QStringLiteral("table-bench"))).absolutePath();
    if (rows < 10 || !QDir().mkpath(dir)) {
        std::fprintf(stderr, "table: needs --rows of at least 10 and a usable --dir\n");
        return 2;
    }
    DbServer::SetErrorHandler([](const DbError& error) { std::fprintf(stderr, "%s\n", qPrintable(error.text())); });
    const MailMaker maker(rows);
    Figures ours;
    Figures sqlite;
    if (!runOurs(dir, rows, maker, ours) || !runSqlite(dir, rows, maker, sqlite)) {
        std::fprintf(stderr, "table: a workload failed\n");
        return 1;
    }
    if (ours.scanned != sqlite.scanned || ours.found != sqlite.found) {
        std::fprintf(stderr, "table: the engines disagree (scan %lld/%lld rows, seek %lld/%lld found)\n",
                     ours.scanned, sqlite.scanned, ours.found, sqlite.found);
        return 1;
    }
    printLine("append", ours.append, sqlite.append);
    printLine("scan", ours.scan, sqlite.scan);
    printLine("seek", ours.seek, sqlite.seek);
    printLine("pack", ours.pack, sqlite.pack);
    std::printf("peak_rss_mb=%.0f\n", peakRssMb());
    return 0;
}
