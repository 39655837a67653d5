#pragma once

#include <QStringList>

// orvexmail-bench download-large --maildir DIR --host H --port P --user U --password W
//   --data-dir DIR [--megabytes 100] [--security 0|1|2] [--ca-file PEM] [--against-mpop [PROGRAM]]
// Puts one message with an attachment of the given size (binary, base64 encoded) into the
// Maildir the POP3 server serves (DIR, with new/ and cur/), downloads it with the full
// download, leaving it on the server, and prints
// "download-large ours seconds=S cpu_s=C peak_rss_mb=P idle_rss_mb=I above_idle_mb=A":
// idle is the memory of the client set up and waiting, peak the most it held. With
// --against-mpop mpop then fetches the same message, and the wall, CPU and peak memory of
// both and their ratios follow. The message is removed from the Maildir at the end.
int runLargeMessageBench(const QStringList& args);
