#pragma once

#include <QStringList>

// orvexmail-bench parse --data-dir DIR FILE...
// Parses each file as a message and adds it to the Inbox of a fresh mail index in DIR
// (created when missing; refused when it already holds a mail index), with its attachments
// written into the message file store there: what receiving or importing does per message.
// A file that cannot be read or stored counts as failed and the run goes on. The last line:
// "parse messages=N failed=N seconds=S msgs_per_s=X mb_per_s=Y peak_rss_mb=Z", where
// messages counts the files given, seconds covers parsing and storing, and mb_per_s is
// megabytes (2^20 bytes) of input per second.
int runParseBench(const QStringList& args);
