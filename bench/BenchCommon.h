#pragma once

#include <QStringList>

// Peak resident set size of this process in megabytes.
double peakRssMb();

// The value after "--name" in args, or fallback.
QString optionValue(const QStringList& args, const QString& name, const QString& fallback = QString());
bool hasOption(const QStringList& args, const QString& name);
