#pragma once

#include <QStringList>

// orvexmail-bench download --host H --port P --user U --password W --data-dir DIR
//   [--security 0|1|2] [--ca-file PEM] [--delete] [--rounds N] [--against-mpop [PROGRAM]]
// Runs the full download (CheckEmails) into the Inbox of a fresh data directory under DIR
// and prints "download messages=N bytes=B seconds=S cpu_s=C msgs_per_s=X peak_rss_mb=Z".
// With --rounds N it does so N times; with --against-mpop each round then runs mpop over
// the same account (see FetcherRun), alternating with ours, and the end gives the medians
// of both and the ratios of ours to mpop's wall and CPU time. When eatmydata is installed,
// --against-mpop also compares the two without syncing: each round then runs this program
// again under eatmydata for ours and mpop under eatmydata, and the end adds the medians and
// ratios of that mode ("unsynced").
int runDownloadBench(const QStringList& args);
