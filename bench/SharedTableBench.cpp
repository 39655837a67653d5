/*
 * Measures what another process's appends to the shared mail table cost the process that holds it
 * open. The parent creates and fills the table, opens it, and starts itself again with
 * --elsewhere. That child appends foreign records through DbServer with their index keys, and the
 * parent times its next GoTop against a second one. The parent then writes foreign records
 * straight into the table file without touching the index and times the catch-up again. The final
 * check expects rows plus twice foreign records.
 */
#include "SharedTableBench.h"

#include "BenchCommon.h"
#include "TableBenchData.h"

#include "platform/table/DbServer.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

bool appendMails(DbServer& table, int first, int count, const BenchMailMaker& maker)
{
    using namespace EmailField;
    for (int i = first; i < first + count; ++i) {
        const BenchMail mail = maker.make(i);
        // Stops at the first failed step; each record is committed on its own.
        if (!(table.Append() && table.FieldPut(BoxId, mail.box) && table.FieldPut(Date, mail.date) &&
              table.FieldPut(Time, mail.time) && table.FieldPut(From, mail.from) &&
              table.FieldPut(Subject, mail.subject) && table.FieldPut(Size, mail.size) &&
              table.FieldPut(Body, mail.body) && table.Commit()))
            return false;
    }
    return true;
}

// Reads a little-endian unsigned value of size bytes at offset at. For example, bytes 01 02 give
// 0x0201 = 513.
quint32 le(const QByteArray& bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

// Appends count copies of the first record, memos left out, to the table file without
// touching the index, as a program that does not keep the index does.
bool appendWithoutKeys(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Reads the header fields: the record count at offset 4 (four bytes), and the header length at
    // 8 and record length at 10 (two bytes each).
    const QByteArray header = file.read(32);
    const quint32 records = le(header, 4, 4);
    const int headerLength = int(le(header, 8, 2));
    const int recordLength = int(le(header, 10, 2));
    const QByteArray descriptors = file.read(headerLength - 32);
    if (!file.seek(headerLength))
        return false;
    QByteArray record = file.read(recordLength);
    // Field data start at offset 1 of the record, because the first byte belongs to no descriptor.
    int offset = 1;
    // Each 32-byte descriptor gives its type at byte 11 and its length at byte 16. Memo fields are
    // zeroed when 4 long and blanked otherwise, so the copies carry none of the first record's
    // memo values.
    for (int at = 0; at + 32 <= descriptors.size() && descriptors[at] != 0x0D; at += 32) {
        const int length = quint8(descriptors[at + 16]);
        if (descriptors[at + 11] == 'M')
            record.replace(offset, length, QByteArray(length, length == 4 ? '\0' : ' '));
        offset += length;
    }
    QByteArray tail;
    for (int i = 0; i < count; ++i)
        tail += record;
    tail += '\x1a';
    QByteArray countBytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        countBytes[i] = char((records + quint32(count)) >> (8 * i));
    // The tail is written over the old end. Because of the short-circuit, the record count is
    // updated only after that write succeeds.
    return file.seek(headerLength + qint64(records) * recordLength) && file.write(tail) == tail.size() &&
           file.seek(4) && file.write(countBytes) == 4;
}

// The first navigation after the other program's appends, less a navigation that
// finds nothing new; negative when the navigation failed.
double catchUpSeconds(DbServer& table)
{
    bool on = false;
    // The second GoTop finds nothing new, so subtracting it leaves the cost of taking in the
    // appended records. The result is clamped at zero: 12 ms first and 1 ms baseline give 11 ms.
    const double first = benchSeconds([&] { on = table.GoTop(); });
    const double baseline = benchSeconds([&] { on = table.GoTop() && on; });
    return on ? std::max(0.0, first - baseline) : -1;
}

void printCase(const char* name, int records, double seconds)
{
    // The per-record figure divides by records, which the caller keeps at least 1.
    std::printf("%s records=%d ms=%.2f per_record_us=%.2f\n", name, records, seconds * 1e3, seconds * 1e6 / records);
}

} // namespace

int runSharedTableBench(const QStringList& args)
{
    const QString dir = optionValue(args, QStringLiteral("dir"));
    const int rows = optionValue(args, QStringLiteral("rows"), QStringLiteral("20000")).toInt();
    const int foreign = optionValue(args, QStringLiteral("foreign"), QStringLiteral("1000")).toInt();
    if (dir.isEmpty() || rows < 1 || foreign < 1) {
        std::fprintf(stderr, "usage: orvexmail-bench shared-table [--rows N] [--foreign K] --dir DIR\n");
        return 2;
    }
    // Both processes build the maker for rows+foreign mails, so the child's mails numbered from
    // rows onward get the same dates as in a single run.
    const BenchMailMaker maker(rows + foreign);
    const FileSpec file(EmailStore::TableName, dir);
    DbServer::SetErrorHandler([](const DbError& error) { std::fprintf(stderr, "%s\n", qPrintable(error.text())); });

    // The other program.
    if (hasOption(args, QStringLiteral("elsewhere"))) {
        DbServer table(file);
        return table.Used() && appendMails(table, rows, foreign, maker) ? 0 : 1;
    }

    QDir().mkpath(dir);
    // The old files are removed so that Create starts a new table on each run.
    for (const char* name : {"EMAIL.DBF", "EMAIL.FPT", "EMAIL.CDX"})
        QFile::remove(dir + QLatin1Char('/') + QLatin1String(name));
    if (!DbServer::Create(file, EmailTableFields(), EmailTableTags()))
        return 1;
    {
        // The filler is closed at the end of its scope, before the timed open.
        DbServer filler(file);
        if (!filler.Used() || !appendMails(filler, 0, rows, maker))
            return 1;
    }
    std::optional<DbServer> opened;
    // The optional lets the construction alone be timed while the table outlives the lambda.
    const double open = benchSeconds([&] { opened.emplace(file); });
    DbServer& table = *opened;
    if (!table.Used() || !table.SetOrder(EmailStore::OrderBoxDate) || !table.GoTop())
        return 1;
    std::printf("open rows=%d ms=%.2f\n", rows, open * 1e3);
    const QString index = dir + QStringLiteral("/EMAIL.CDX");
    const qint64 indexBefore = QFileInfo(index).size();

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("shared-table"), QStringLiteral("--elsewhere"), QStringLiteral("--dir"), dir,
                 QStringLiteral("--rows"), QString::number(rows), QStringLiteral("--foreign"),
                 QString::number(foreign)});
    // Waits with no time limit. A child that crashes or returns non-zero ends the run.
    if (!other.waitForFinished(-1) || other.exitCode() != 0)
        return 1;
    const double keyed = catchUpSeconds(table);
    if (keyed < 0)
        return 1;
    printCase("catch_up_keyed", foreign, keyed);

    if (!appendWithoutKeys(dir + QStringLiteral("/EMAIL.DBF"), foreign))
        return 1;
    const double unkeyed = catchUpSeconds(table);
    if (unkeyed < 0)
        return 1;
    printCase("catch_up_unkeyed", foreign, unkeyed);
    std::printf("index_kb_before=%lld index_kb_after=%lld\n", indexBefore / 1024, QFileInfo(index).size() / 1024);
    // Succeeds only when the engine sees every record: the rows, the child's keyed appends and the
    // unkeyed copies, e.g. 20000 + 2 × 1000 = 22000.
    return table.LastRec() == rows + 2 * foreign ? 0 : 1;
}
