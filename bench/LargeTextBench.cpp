/*
 * Measures the memory a large plain-text message costs in two steps: reading it from a file, then
 * storing it in a fresh mail index. Before each step the kernel's peak resident figure is reset to
 * the current value. The step's growth is then VmHWM read afterwards minus VmRSS read before.
 */
#include "LargeTextBench.h"

#include "BenchCommon.h"

#include "platform/mail/CEmail.h"
#include "platform/table/DbServer.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

// A "Vm...:" figure of /proc/self/status in megabytes; -1 when there is none.
double statusMb(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Starts a new peak of the resident memory from what the process holds now.
void restartPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs resets the process's peak resident size to its current size.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "large-text: the peak of resident memory cannot be restarted\n");
}

bool writeMessage(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray header = "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nSubject: Large text\r\n"
                              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    QByteArray block;
    // The block is 13444 lines of 78 bytes, 1048632 bytes: the first whole count of lines past a
    // megabyte. Whole blocks are written until size is reached.
    while (block.size() < kMegabyte)
        block += line;
    if (file.write(header) != header.size())
        return false;
    for (qint64 written = 0; written < size; written += block.size())
        if (file.write(block) != block.size())
            return false;
    return true;
}

} // namespace

int runLargeTextBench(const QStringList& args)
{
    const QString dir = optionValue(args, QStringLiteral("data-dir"));
    const qint64 sizeMb = optionValue(args, QStringLiteral("size-mb"), QStringLiteral("300")).toLongLong();
    if (dir.isEmpty() || sizeMb <= 0) {
        std::fprintf(stderr, "usage: orvexmail-bench large-text --size-mb N --data-dir DIR\n");
        return 2;
    }
    // An existing index table stops the run, so the stored message goes into an index holding
    // nothing else.
    if (QFileInfo::exists(QDir(dir).filePath(EmailStore::TableName))) {
        std::fprintf(stderr, "large-text: %s already holds a mail index; give a fresh folder\n", qPrintable(dir));
        return 2;
    }
    // CreateMissingDataFiles is given the current directory, which is dir once setCurrent
    // succeeds.
    if (!QDir().mkpath(dir) || !QDir::setCurrent(dir) || !CreateMissingDataFiles(QDir::currentPath())) {
        std::fprintf(stderr, "large-text: cannot create the mail index in %s\n", qPrintable(dir));
        return 2;
    }
    const QString path = QDir(dir).filePath(QStringLiteral("large-text.eml"));
    if (!writeMessage(path, sizeMb * kMegabyte)) {
        std::fprintf(stderr, "large-text: cannot write %s\n", qPrintable(path));
        return 2;
    }
    const double size = static_cast<double>(QFileInfo(path).size()) / kMegabyte;
    MyStorage storage;
    // The message file store becomes the module-wide one while reading and storing, and is cleared
    // again once storing is done.
    MailStorage = &storage;

    restartPeak();
    const double beforeRead = statusMb("VmRSS");
    std::optional<CEmail> message = CEmail::FromFile(path, MailStorage);
    const double read = statusMb("VmHWM") - beforeRead;
    if (!message) {
        std::fprintf(stderr, "large-text: cannot read %s\n", qPrintable(path));
        return 1;
    }

    restartPeak();
    const double beforeStore = statusMb("VmRSS");
    bool stored = false;
    {
        // The index lives in its own block, so it is closed and destroyed before the store figure
        // is read.
        EmailStore index;
        stored = index.SetOrder(EmailStore::OrderBoxDate) && index.AddReceivedEmail(*message) > 0;
        index.Close();
    }
    const double store = statusMb("VmHWM") - beforeStore;
    MailStorage = nullptr;
    if (!stored) {
        std::fprintf(stderr, "large-text: cannot store the message: %s\n", qPrintable(storage.LastError()));
        return 1;
    }
    std::printf(
        "large-text size_mb=%.1f read_mb=%.1f read_ratio=%.2f store_mb=%.1f store_ratio=%.2f peak_rss_mb=%.1f\n", size,
        read, read / size, store, store / size, peakRssMb());
    return 0;
}
