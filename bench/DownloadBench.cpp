#include "DownloadBench.h"

#include "BenchCommon.h"
#include "FetcherRun.h"
#include "TransferBenchSetup.h"

#include "store/EmailStore.h"
#include "transfer/MailTransfer.h"

#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    double seconds = 0;
    double cpuSeconds = 0;
};

// One download into a fresh data directory folder; false when the client cannot be set up.
bool downloadOnce(QStringList args, const QString& folder, Figures* figures)
{
    QDir(folder).removeRecursively();
    const qsizetype at = args.indexOf(QStringLiteral("--data-dir"));
    args[at + 1] = folder;
    TransferBenchSetup setup(args);
    if (!setup.problem().isEmpty()) {
        std::fprintf(stderr, "download: %s\n", qPrintable(setup.problem()));
        return false;
    }
    const qint64 before = setup.CountIn(MailboxCode::Inbox);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    MailTransfer(setup.window).CheckEmails();
    figures->seconds = double(clock.nsecsElapsed()) / 1e9;
    figures->cpuSeconds = cpuSeconds() - cpuBefore;
    PrintTransferFigures("download", setup.CountIn(MailboxCode::Inbox) - before, setup.window.bytes, figures->seconds,
                         figures->cpuSeconds);
    return true;
}

} // namespace

int runDownloadBench(const QStringList& args)
{
    const QString dataDir = optionValue(args, QStringLiteral("data-dir"));
    const int rounds = optionValue(args, QStringLiteral("rounds"), QStringLiteral("1")).toInt();
    if (dataDir.isEmpty() || rounds < 1 || !QDir().mkpath(dataDir)) {
        std::fprintf(stderr, "download: needs a usable --data-dir and --rounds of at least 1\n");
        return 2;
    }
    const QString base = QDir(dataDir).absolutePath();
    const bool against = hasOption(args, QStringLiteral("against-mpop"));
    QString mpop = optionValue(args, QStringLiteral("against-mpop"), QStringLiteral("mpop"));
    if (mpop.startsWith(QStringLiteral("--")))
        mpop = QStringLiteral("mpop");

    std::vector<double> ours, oursCpu, theirs, theirsCpu;
    for (int round = 1; round <= rounds; ++round) {
        if (rounds > 1)
            std::printf("round %d of %d\n", round, rounds);
        Figures figures;
        if (!downloadOnce(args, base + QStringLiteral("/ours-%1").arg(round), &figures))
            return 1;
        ours.push_back(figures.seconds);
        oursCpu.push_back(figures.cpuSeconds);
        if (against) {
            const FetcherRun run = RunMpop(mpop, args, base + QStringLiteral("/mpop-%1").arg(round));
            if (!run.ok) {
                std::fprintf(stderr, "download: %s\n", qPrintable(run.problem));
                return 1;
            }
            std::printf("mpop messages=%lld seconds=%.3f cpu_s=%.3f\n", static_cast<long long>(run.messages),
                        run.seconds, run.cpuSeconds);
            theirs.push_back(run.seconds);
            theirsCpu.push_back(run.cpuSeconds);
        }
        std::fflush(stdout);
    }
    if (rounds > 1 || against)
        std::printf("median ours seconds=%.3f cpu_s=%.3f peak_rss_mb=%.1f\n", median(ours), median(oursCpu), peakRssMb());
    if (against) {
        std::printf("median mpop seconds=%.3f cpu_s=%.3f\n", median(theirs), median(theirsCpu));
        std::printf("ratio ours/mpop wall=%.2f cpu=%.2f\n", median(ours) / median(theirs),
                    median(oursCpu) / median(theirsCpu));
    }
    return 0;
}
