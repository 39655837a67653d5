/*
 * Small helpers shared by the benchmarks. They read process resource figures from getrusage, look
 * up "--name" options in an argument list, and take the median of a series of samples.
 */
#include "BenchCommon.h"

#include <sys/resource.h>

#include <algorithm>

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString optionValue(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(QStringLiteral("--") + name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

bool hasOption(const QStringList& args, const QString& name)
{
    return args.contains(QStringLiteral("--") + name);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // Sorted {1, 2, 3, 9} has middle 2 and an even count, so the result is (2 + 3) / 2 = 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
