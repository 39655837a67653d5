#pragma once

#include <QStringList>

// orvexmail-bench open-folder --data-dir DIR --box BOX [--fill N]
// Opens the main window offscreen on the mail index in DIR and selects the folder of
// mailbox BOX. With --fill N, DIR must be new or empty and first gets N messages in BOX.
// Prints "open-folder rows=N first_screen_ms=X all_rows_ms=Y peak_rss_mb=Z": the rows
// listed, the time from selecting the folder until the list has painted its first
// screen, the time until every row can be reached, and the peak RSS.
int runOpenFolderBench(const QStringList& args);
