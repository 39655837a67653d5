#pragma once

#include <QStringList>

// orvexmail-bench download --host H --port P --user U --password W --data-dir DIR
//   [--security 0|1|2] [--ca-file PEM] [--delete]
// Runs the full download (CheckEmails) into the Inbox of DIR and prints
// "download messages=N bytes=B seconds=S msgs_per_s=X peak_rss_mb=Z".
int runDownloadBench(const QStringList& args);
