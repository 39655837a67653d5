#pragma once

#include <QStringList>

#include <vector>

// Peak resident set size of this process in megabytes.
double peakRssMb();
// User and system CPU time of this process so far, in seconds.
double cpuSeconds();

// The value after "--name" in args, or fallback.
QString optionValue(const QStringList& args, const QString& name, const QString& fallback = QString());
bool hasOption(const QStringList& args, const QString& name);

// The median of values (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);
