#pragma once

#include <QStringList>

// orvexmail-bench shared-table [--rows N] [--foreign K] --dir DIR
// What appends of another program cost this one. A mail table of N records (default
// 20,000) is open here while a second process (this program again) appends K records
// (default 1,000) with their keys, as a program that keeps the index does; the next
// navigation here looks at each of them. Then K records are appended without keys, as a
// program that does not keep the index does, and the next navigation keys them. Prints
// "open ms=..." (opening the N-record table), then per case
// "catch_up_keyed records=K ms=... per_record_us=..." and
// "catch_up_unkeyed records=K ms=... per_record_us=...", and "index_kb_before=... index_kb_after=...".
int runSharedTableBench(const QStringList& args);
