#pragma once

#include <QStringList>

// orvexmail-bench large-text --size-mb N --data-dir DIR
// The memory a large plain-text message costs on its way in, as a download that spooled it
// to a file takes it: writes a message of N megabytes (2^20 bytes) of text lines with CRLF
// into DIR, reads it from there (CEmail::FromFile), then stores it in the Inbox of a fresh
// mail index in DIR. The line: "large-text size_mb=N read_mb=R read_ratio=X store_mb=S
// store_ratio=Y peak_rss_mb=Z", where read_mb and store_mb are the growth of the peak
// resident memory over what the process held before each step (the peak starts anew before
// each), the ratios divide them by the size of the message, and peak_rss_mb is the peak of
// the process while storing.
int runLargeTextBench(const QStringList& args);
