/*
 * Runs the mail table workload on both engines for a number of rounds and reports their time
 * ratios. Each round calls runOurTable and then runSqliteTable in the same directory. A round is
 * rejected when the scan counts, scanned sizes or seek hits differ; otherwise its per-workload
 * ratios are printed. With more than one round, the median ratio of each workload follows.
 */
#include "TableBench.h"

#include "BenchCommon.h"
#include "TableBenchData.h"
#include "TableBenchOurs.h"
#include "TableBenchSqlite.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

// This order must match the pairs built in runRound, since ratios and names are paired by index.
constexpr std::array<const char*, 4> kWorkloads = {"append", "scan", "seek", "pack"};

// The ratios ours / SQLite of one round, in the order of kWorkloads.
using Ratios = std::array<double, kWorkloads.size()>;

double ratio(double ours, double sqlite)
{
    // Gives zero instead of dividing when SQLite's time is zero. For example, 1.2 s ours over 0.8
    // s SQLite gives 1.50.
    return sqlite > 0 ? ours / sqlite : 0.0;
}

// Runs both engines once, checks that they agree and prints the figures.
bool runRound(const QString& dir, int rows, const BenchMailMaker& maker, Ratios& ratios)
{
    BenchFigures ours;
    BenchFigures sqlite;
    if (!runOurTable(dir, rows, maker, ours) || !runSqliteTable(dir, rows, maker, sqlite)) {
        std::fprintf(stderr, "table: a workload failed\n");
        return false;
    }
    // Equal counts show that both engines read and found the same mails, so their times measure
    // the same work.
    if (ours.scanned != sqlite.scanned || ours.scannedSize != sqlite.scannedSize || ours.found != sqlite.found) {
        std::fprintf(stderr,
                     "table: the engines disagree (scan %lld/%lld rows of %lld/%lld bytes, seek %lld/%lld found)\n",
                     ours.scanned, sqlite.scanned, ours.scannedSize, sqlite.scannedSize, ours.found, sqlite.found);
        return false;
    }
    const std::array<std::pair<double, double>, kWorkloads.size()> seconds = {
        {{ours.append, sqlite.append}, {ours.scan, sqlite.scan}, {ours.seek, sqlite.seek}, {ours.pack, sqlite.pack}}};
    for (std::size_t w = 0; w < kWorkloads.size(); ++w) {
        const auto [mine, theirs] = seconds[w];
        ratios[w] = ratio(mine, theirs);
        std::printf("%s ours=%.3f sqlite=%.3f ratio=%.2f\n", kWorkloads[w], mine, theirs, ratios[w]);
    }
    return true;
}

void printMedians(const std::vector<Ratios>& rounds)
{
    for (std::size_t w = 0; w < kWorkloads.size(); ++w) {
        std::vector<double> values;
        for (const Ratios& ratios : rounds)
            values.push_back(ratios[w]);
        std::printf("median %s ratio=%.2f\n", kWorkloads[w], median(values));
    }
}

} // namespace

int runTableBench(const QStringList& args)
{
    const int rows = optionValue(args, QStringLiteral("rows"), QStringLiteral("100000")).toInt();
    const int rounds = optionValue(args, QStringLiteral("rounds"), QStringLiteral("1")).toInt();
    const QString dir = QDir(optionValue(args, QStringLiteral("dir"), QStringLiteral("table-bench"))).absolutePath();
    // With fewer than 10 rows, the every-tenth deletion before the pack would have nothing to
    // delete.
    if (rows < 10 || rounds < 1 || !QDir().mkpath(dir)) {
        std::fprintf(stderr, "table: needs --rows of at least 10, --rounds of at least 1 and a usable --dir\n");
        return 2;
    }
    const BenchMailMaker maker(rows);
    std::vector<Ratios> results;
    for (int round = 1; round <= rounds; ++round) {
        if (rounds > 1)
            std::printf("round %d of %d\n", round, rounds);
        Ratios ratios{};
        if (!runRound(dir, rows, maker, ratios))
            return 1;
        results.push_back(ratios);
        // Flushing after each round makes its lines appear at once when stdout is a pipe or file.
        std::fflush(stdout);
    }
    if (rounds > 1)
        printMedians(results);
    std::printf("peak_rss_mb=%.0f\n", peakRssMb());
    return 0;
}
