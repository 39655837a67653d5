/*
 * Drives the download benchmark. Each round downloads into a fresh, round-numbered folder under
 * the data directory and times it. With --against-mpop a round also runs the external fetcher, an
 * unsynced repeat of both when the wrapper program is found, and (without --delete) a curl floor.
 * Each run's wall and CPU seconds are appended to a Series, and the medians and ratios are printed
 * after the last round. The unsynced run of ours starts this executable again with the download
 * subcommand and reads back the figures line it prints.
 */
#include "DownloadBench.h"

#include "BenchCommon.h"
#include "FetcherRun.h"
#include "TransferBenchSetup.h"

#include "store/EmailStore.h"
#include "transfer/MailTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <vector>

namespace {

// Figures of one run of ours. messages is how much the Inbox grew, and it later becomes the count
// the curl floor fetches.
struct Figures
{
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 messages = 0;
};

// The wall and CPU times of the rounds of one program in one mode.
struct Series
{
    // The two vectors stay index-aligned because add always pushes to both.
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;

    void add(double wall, double cpu)
    {
        seconds.push_back(wall);
        cpuSeconds.push_back(cpu);
    }
};

// args without the option name and, when it has one, its value.
QStringList withoutOption(QStringList args, const QString& name)
{
    const qsizetype at = args.indexOf(QStringLiteral("--") + name);
    if (at < 0)
        return args;
    // A following argument that starts with "--" is taken as the next option. For example,
    // "--against-mpop --rounds 3" loses only "--against-mpop".
    const bool hasValue = at + 1 < args.size() && !args.at(at + 1).startsWith(QStringLiteral("--"));
    args.remove(at, hasValue ? 2 : 1);
    return args;
}

// One download into a fresh data directory folder; false when the client cannot be set up.
bool downloadOnce(QStringList args, const QString& folder, Figures* figures)
{
    // Deletes any earlier run's folder so the download starts from an empty data directory.
    QDir(folder).removeRecursively();
    const qsizetype at = args.indexOf(QStringLiteral("--data-dir"));
    // The folder replaces the value after --data-dir, so the setup below works in it rather than
    // in the directory given on the command line.
    args[at + 1] = folder;
    TransferBenchSetup setup(args);
    if (!setup.problem().isEmpty()) {
        std::fprintf(stderr, "download: %s\n", qPrintable(setup.problem()));
        return false;
    }
    // Counting the Inbox before and after gives the number of messages this download added.
    const qint64 before = setup.CountIn(MailboxCode::Inbox);
    // cpuSeconds covers the whole process, so taking the difference around CheckEmails leaves out
    // the CPU spent on setup.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    MailTransfer(setup.window).CheckEmails();
    figures->seconds = double(clock.nsecsElapsed()) / 1e9;
    figures->cpuSeconds = cpuSeconds() - cpuBefore;
    figures->messages = setup.CountIn(MailboxCode::Inbox) - before;
    PrintTransferFigures("download", figures->messages, setup.window.bytes, figures->seconds, figures->cpuSeconds);
    return true;
}

// The same download by this program started again under eatmydata, so that nothing it
// writes is synced; the figures are the ones it prints.
bool downloadWithoutSync(QStringList args, const QString& folder, Figures* figures)
{
    // Dropping --against-mpop and --rounds makes the child do one plain download instead of
    // another comparison with children of its own.
    args = withoutOption(withoutOption(args, QStringLiteral("against-mpop")), QStringLiteral("rounds"));
    args[args.indexOf(QStringLiteral("--data-dir")) + 1] = folder;
    QProcess child;
    // The child's stderr passes straight through, while its stdout is captured for parsing below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(NoSyncWrapper(),
                QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("download")} + args);
    if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "download: the run without syncing failed\n");
        return false;
    }
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // Each child line is echoed with an "unsynced " prefix so it stays apart from the synced
    // figures.
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        std::printf("unsynced %s\n", qPrintable(line));
    // MultilineOption lets ^ match at any line start, picking the "download ..." line among
    // others. For example, "... seconds=1.250 cpu_s=0.400 ..." yields 1.25 and 0.4.
    static const QRegularExpression figuresLine(QStringLiteral("^download .*seconds=([0-9.]+) cpu_s=([0-9.]+)"),
                                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = figuresLine.match(output);
    // Without such a line the round counts as failed even though the child exited with 0.
    if (!match.hasMatch())
        return false;
    figures->seconds = match.captured(1).toDouble();
    figures->cpuSeconds = match.captured(2).toDouble();
    return true;
}

// Runs the fetcher into folder, prints its figures (prefixed "unsynced " in that mode) and appends
// them to series. Returns false, with a message on stderr, when the run failed.
bool runMpop(const QString& program, const QStringList& args, const QString& folder, bool withoutSync, Series* series)
{
    const FetcherRun run = RunMpop(program, args, folder, withoutSync);
    if (!run.ok) {
        std::fprintf(stderr, "download: %s\n", qPrintable(run.problem));
        return false;
    }
    std::printf("%smpop messages=%lld seconds=%.3f cpu_s=%.3f\n", withoutSync ? "unsynced " : "",
                static_cast<long long>(run.messages), run.seconds, run.cpuSeconds);
    series->add(run.seconds, run.cpuSeconds);
    return true;
}

// Same as runMpop for the curl floor, which fetches exactly messages messages.
bool runCurlFloor(const QStringList& args, const QString& folder, qint64 messages, Series* series)
{
    const FetcherRun run = RunCurlFloor(args, folder, messages);
    if (!run.ok) {
        std::fprintf(stderr, "download: %s\n", qPrintable(run.problem));
        return false;
    }
    std::printf("curl-floor messages=%lld seconds=%.3f cpu_s=%.3f\n", static_cast<long long>(run.messages), run.seconds,
                run.cpuSeconds);
    series->add(run.seconds, run.cpuSeconds);
    return true;
}

// mode is either empty or "unsynced " with its trailing space, and it prefixes every printed
// label.
void printRatio(const char* mode, const Series& ours, const Series& theirs)
{
    std::printf("median %sours seconds=%.3f cpu_s=%.3f\n", mode, median(ours.seconds), median(ours.cpuSeconds));
    std::printf("median %smpop seconds=%.3f cpu_s=%.3f\n", mode, median(theirs.seconds), median(theirs.cpuSeconds));
    std::printf("ratio %sours/mpop wall=%.2f cpu=%.2f\n", mode, median(ours.seconds) / median(theirs.seconds),
                median(ours.cpuSeconds) / median(theirs.cpuSeconds));
}

} // namespace

int runDownloadBench(const QStringList& args)
{
    // Without a fallback, a missing --data-dir or a missing value gives an empty string, which the
    // check below rejects.
    const QString dataDir = optionValue(args, QStringLiteral("data-dir"));
    // A non-numeric --rounds converts to 0 and is rejected by the check below.
    const int rounds = optionValue(args, QStringLiteral("rounds"), QStringLiteral("1")).toInt();
    if (dataDir.isEmpty() || rounds < 1 || !QDir().mkpath(dataDir)) {
        std::fprintf(stderr, "download: needs a usable --data-dir and --rounds of at least 1\n");
        return 2;
    }
    const QString base = QDir(dataDir).absolutePath();
    const bool against = hasOption(args, QStringLiteral("against-mpop"));
    // --against-mpop may stand alone. When it is last, or followed by another option as in
    // "--against-mpop --rounds 3", the program name falls back to "mpop".
    QString mpop = optionValue(args, QStringLiteral("against-mpop"), QStringLiteral("mpop"));
    if (mpop.startsWith(QStringLiteral("--")))
        mpop = QStringLiteral("mpop");
    // The unsynced mode needs both the comparison and an installed wrapper program.
    const bool unsynced = against && !NoSyncWrapper().isEmpty();
    if (against && !unsynced)
        std::printf("eatmydata is not installed: no comparison without syncing\n");

    const bool deleting = hasOption(args, QStringLiteral("delete"));
    Series ours, theirs, oursUnsynced, theirsUnsynced, curlFloor;
    // Ours and the fetcher alternate within each round, so a slow stretch of the machine falls on
    // both rather than on one.
    for (int round = 1; round <= rounds; ++round) {
        if (rounds > 1)
            std::printf("round %d of %d\n", round, rounds);
        // figures is reused by the unsynced run, which overwrites seconds and cpuSeconds but not
        // messages. The curl floor therefore still gets the count from the synced download.
        Figures figures;
        if (!downloadOnce(args, base + QStringLiteral("/ours-%1").arg(round), &figures))
            return 1;
        ours.add(figures.seconds, figures.cpuSeconds);
        if (against && !runMpop(mpop, args, base + QStringLiteral("/mpop-%1").arg(round), false, &theirs))
            return 1;
        if (unsynced) {
            if (!downloadWithoutSync(args, base + QStringLiteral("/ours-unsynced-%1").arg(round), &figures))
                return 1;
            oursUnsynced.add(figures.seconds, figures.cpuSeconds);
            if (!runMpop(mpop, args, base + QStringLiteral("/mpop-unsynced-%1").arg(round), true, &theirsUnsynced))
                return 1;
        }
        // With --delete the server holds nothing any more once ours has run.
        if (against && !deleting &&
            !runCurlFloor(args, base + QStringLiteral("/curl-%1").arg(round), figures.messages, &curlFloor))
            return 1;
        // Flushing each round lets progress show even when stdout is a pipe.
        std::fflush(stdout);
    }
    // A single round without comparison has already printed its only figures, so no median line is
    // added.
    if (rounds > 1 || against)
        std::printf("median ours seconds=%.3f cpu_s=%.3f peak_rss_mb=%.1f\n", median(ours.seconds),
                    median(ours.cpuSeconds), peakRssMb());
    if (against) {
        std::printf("median mpop seconds=%.3f cpu_s=%.3f\n", median(theirs.seconds), median(theirs.cpuSeconds));
        std::printf("ratio ours/mpop wall=%.2f cpu=%.2f\n", median(ours.seconds) / median(theirs.seconds),
                    median(ours.cpuSeconds) / median(theirs.cpuSeconds));
    }
    if (unsynced)
        printRatio("unsynced ", oursUnsynced, theirsUnsynced);
    // curlFloor holds samples only when the comparison ran without --delete.
    if (!curlFloor.seconds.empty()) {
        std::printf("median curl-floor seconds=%.3f cpu_s=%.3f\n", median(curlFloor.seconds),
                    median(curlFloor.cpuSeconds));
        std::printf("ratio ours/curl-floor wall=%.2f\n", median(ours.seconds) / median(curlFloor.seconds));
        if (unsynced)
            std::printf("ratio unsynced ours/curl-floor wall=%.2f\n",
                        median(oursUnsynced.seconds) / median(curlFloor.seconds));
    }
    return 0;
}
