// A second process for the table tests:
//   table_worker append DIR FILE COUNT BOX PREFIX
//       appends COUNT mail records (subject PREFIX-i, body "body of PREFIX-i"), one commit each;
//   table_worker crash DIR FILE SCENARIO N
//       runs SCENARIO (append | batch | update | pack) and ends the process abruptly just before
//       its N-th write to the files; exits 0 when the scenario needed fewer writes;
//   table_worker hold DIR FILE
//       opens the table, writes "open" to stdout and keeps it open until stdin ends.
#include "platform/table/DbServer.h"
#include "platform/table/TableFile.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kCrashed = 3;

bool appendMail(DbServer& table, const QString& box, const QString& subject, const QString& body)
{
    return table.Append() && table.FieldPut(QStringLiteral("BOXID"), box) &&
           table.FieldPut(QStringLiteral("E_DATE"), QDate(2026, 1, 15)) &&
           table.FieldPut(QStringLiteral("E_SUBJECT"), subject) && table.FieldPut(QStringLiteral("E_BODY"), body) &&
           table.Commit();
}

int appendMany(DbServer& table, int count, const QString& box, const QString& prefix)
{
    for (int i = 0; i < count; ++i) {
        const QString subject = QStringLiteral("%1-%2").arg(prefix).arg(i);
        if (!appendMail(table, box, subject, QStringLiteral("body of ") + subject))
            return 1;
    }
    return 0;
}

int runScenario(DbServer& table, const QString& scenario)
{
    if (scenario == QLatin1String("append"))
        return appendMail(table, QStringLiteral("BOX03"), QStringLiteral("new"), QStringLiteral("new body")) ? 0 : 1;
    if (scenario == QLatin1String("batch")) {
        // Three new records held back and written by one commit.
        for (int i = 0; i < 3; ++i) {
            if (!table.Append() || !table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX03")) ||
                !table.FieldPut(QStringLiteral("E_DATE"), QDate(2026, 1, 15)) ||
                !table.FieldPut(QStringLiteral("E_SUBJECT"), QStringLiteral("new")) ||
                !table.FieldPut(QStringLiteral("E_BODY"), QStringLiteral("new body")) || !table.Hold())
                return 1;
        }
        return table.Commit() ? 0 : 1;
    }
    if (scenario == QLatin1String("update")) {
        return table.GoTo(2) && table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX04")) &&
                       table.FieldPut(QStringLiteral("E_BODY"), QStringLiteral("changed body")) && table.Commit()
                   ? 0
                   : 1;
    }
    if (scenario == QLatin1String("pack"))
        return table.GoTo(1) && table.Delete() && table.Pack() ? 0 : 1;
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    DbServer::SetErrorHandler([](const DbError& error) { std::fprintf(stderr, "%s\n", qPrintable(error.text())); });
    const FileSpec file(args.at(3), args.at(2));
    if (args.at(1) == QLatin1String("hold")) {
        DbServer table(file);
        if (!table.Used())
            return 1;
        std::printf("open\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        return 0;
    }
    if (args.size() < 6)
        return 2;
    if (args.at(1) == QLatin1String("append")) {
        if (args.size() < 7)
            return 2;
        DbServer table(file);
        return table.Used() ? appendMany(table, args.at(4).toInt(), args.at(5), args.at(6)) : 1;
    }
    if (args.at(1) == QLatin1String("crash")) {
        const int crashAt = args.at(5).toInt();
        int writes = 0;
        TableFile::setBeforeWriteHook([&] {
            if (++writes == crashAt)
                _exit(kCrashed);
        });
        DbServer table(file);
        if (!table.Used())
            return 1;
        const int result = runScenario(table, args.at(4));
        table.Close();
        return result;
    }
    return 2;
}
