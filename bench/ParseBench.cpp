/*
 * Measures how fast messages are parsed and stored. runParseBench collects the file arguments and
 * prepares an empty mail index in the data directory. It then reads each file, builds a CEmail
 * from its bytes and adds it with EmailStore::AddReceivedEmail. For the run, the global
 * MailStorage points at a local MyStorage and is cleared afterwards. Wall time covers the whole
 * loop, including closing and destroying the index, while thread CPU time is summed around message
 * construction alone.
 */
#include "ParseBench.h"

#include "BenchCommon.h"

#include "platform/mail/CEmail.h"
#include "platform/table/DbServer.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <ctime>

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// CPU time of the calling thread so far, in seconds.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The data directory made current and holding a new, empty mail index; false (with the
// reason on stderr) when that cannot be had.
bool prepareDataDir(const QString& dir)
{
    if (dir.isEmpty()) {
        std::fprintf(stderr, "usage: orvexmail-bench parse --data-dir DIR FILE...\n");
        return false;
    }
    // A data directory that already has the table is refused, so each run starts from an empty
    // index.
    if (QFileInfo::exists(QDir(dir).filePath(EmailStore::TableName))) {
        std::fprintf(stderr, "parse: %s already holds a mail index; give a fresh folder\n", qPrintable(dir));
        return false;
    }
    // mkpath comes first so that setCurrent can succeed on a new directory. The data files are
    // then created under the new current path.
    if (!QDir().mkpath(dir) || !QDir::setCurrent(dir) || !CreateMissingDataFiles(QDir::currentPath())) {
        std::fprintf(stderr, "parse: cannot create the mail index in %s\n", qPrintable(dir));
        return false;
    }
    return true;
}

// The FILE arguments: everything after the options, made absolute before the data
// directory becomes current.
QStringList inputFiles(const QStringList& args)
{
    QStringList files;
    // Drops --data-dir and the value after it. Every other argument, even another option, is taken
    // as a file.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--data-dir")) {
            ++i;
            continue;
        }
        files.append(QFileInfo(args.at(i)).absoluteFilePath());
    }
    return files;
}

} // namespace

int runParseBench(const QStringList& args)
{
    // This must run before prepareDataDir changes the current directory, or relative file paths
    // would resolve against DIR.
    const QStringList files = inputFiles(args);
    if (!prepareDataDir(optionValue(args, QStringLiteral("data-dir"))))
        return 2;
    DbServer::SetErrorHandler(
        [](const DbError& error) { std::fprintf(stderr, "parse: %s\n", qPrintable(error.text())); });

    MyStorage storage;
    MailStorage = &storage;
    int failed = 0;
    qint64 bytes = 0;
    // The CPU spent turning the bytes into messages, apart from storing them.
    double parseCpu = 0;
    QElapsedTimer timer;
    timer.start();
    {
        // The inner scope destroys the index before MailStorage is cleared. The timer keeps
        // running through Close and the destructor.
        EmailStore index;
        if (!index.SetOrder(EmailStore::OrderBoxDate))
            return 2;
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "parse: cannot read %s\n", qPrintable(path));
                ++failed;
                continue;
            }
            const QByteArray raw = file.readAll();
            bytes += raw.size();
            const double parseStart = threadCpuSeconds();
            // Only this constructor is inside the CPU window, so parse_cpu_s leaves out reading
            // the file and storing the message.
            CEmail message(raw, MailStorage);
            parseCpu += threadCpuSeconds() - parseStart;
            if (!index.AddReceivedEmail(message)) {
                std::fprintf(stderr, "parse: cannot store %s: %s\n", qPrintable(path), qPrintable(storage.LastError()));
                ++failed;
            }
        }
        index.Close();
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    MailStorage = nullptr;

    // When no time has elapsed, the rates print as 0 instead of dividing by zero. For example, 50
    // files in 2.0 s give msgs_per_s=25.0.
    const double perSecond = seconds > 0 ? 1.0 / seconds : 0.0;
    std::printf("parse messages=%lld failed=%d seconds=%.3f msgs_per_s=%.1f mb_per_s=%.2f parse_cpu_s=%.3f "
                "cpu_s=%.3f peak_rss_mb=%.1f\n",
                static_cast<long long>(files.size()), failed, seconds, static_cast<double>(files.size()) * perSecond,
                static_cast<double>(bytes) / kMegabyte * perSecond, parseCpu, cpuSeconds(), peakRssMb());
    return 0;
}
