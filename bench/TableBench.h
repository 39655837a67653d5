#pragma once

#include <QStringList>

// orvexmail-bench table [--rows N] [--rounds R] [--dir DIR]
// The mail index workload on our table engine and on SQLite, side by side: append N
// records with 4 KB bodies over the four mailboxes (one commit each), walk one mailbox
// by scope reading five fields per record, 10,000 random seeks, and a pack after
// deleting every tenth record. Each of the R rounds (default 1) prints one line per
// workload, "WORKLOAD ours=SECONDS sqlite=SECONDS ratio=OURS/SQLITE", after a line
// "round I of R" when R > 1; then, when R > 1, "median WORKLOAD ratio=MEDIAN" per
// workload; last "peak_rss_mb=N". The tables of the last round stay in DIR.
int runTableBench(const QStringList& args);
