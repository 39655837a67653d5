#include "BenchCommon.h"

#include <sys/resource.h>

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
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
