#pragma once

#include "TableBenchData.h"

#include <QString>

// The table workload on SQLite (WAL, synchronous NORMAL, an index on mailbox and date),
// in a new database in dir. False, after writing why to stderr, when SQLite fails.
bool runSqliteTable(const QString& dir, int rows, const BenchMailMaker& maker, BenchFigures& figures);
