#pragma once

#include "TableBenchData.h"

#include <QString>

// The table workload on our engine, in a new EMAIL table in dir. Every operation's
// result is checked: false when one failed or the engine reported an error (both are
// written to stderr).
bool runOurTable(const QString& dir, int rows, const BenchMailMaker& maker, BenchFigures& figures);
