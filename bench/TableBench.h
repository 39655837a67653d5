#pragma once

#include <QStringList>

// orvexmail-bench table [--rows N] [--dir DIR]
// The mail index workload on our table engine and on SQLite, side by side: append N
// records with 4 KB bodies over the four mailboxes (one commit each), walk one mailbox
// by scope, 10,000 random seeks, and a pack after deleting every tenth record. Prints
// one line per workload, "WORKLOAD ours=SECONDS sqlite=SECONDS ratio=OURS/SQLITE", then
// "peak_rss_mb=N". The tables stay in DIR.
int runTableBench(const QStringList& args);
