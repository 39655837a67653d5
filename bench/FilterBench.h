#pragma once

#include <QStringList>

// orvexmail-bench filter --rows N --dir DIR
// The quick filter and the sortable columns of the main window (offscreen) on an Inbox of
// N realistic messages in DIR, made on first use (DIR then must be new or empty), with the
// same workload on SQLite FTS5 over the same messages as the reference, in one run.
// Lines:
//   "filter words=W first_use=1 first_ms=X all_ms=Y matches=M": the first keystroke, which
//     builds the mailbox's row index; all_ms until every match is listed, first_ms until
//     the list has painted its first screen of them.
//   "filter words=W first_ms=X all_ms=Y matches=M" for 1, 2 and 3 words;
//   "filter typing keystrokes=K max_ms=X": a word typed key by key, the slowest key;
//   "filter refresh_ms=X matches=M": the list read again (as after a change of the table)
//     while one word is typed, until painted;
//   "sort column=C ms=X" for Date, From, Subject and Size, until the list is painted;
//   "body messages=N seconds=S matches=M longest_gap_ms=G": the search of the message
//     text, and the longest time the window's event loop was not served meanwhile;
//   "peak_rss_mb=R";
//   "sqlite fts_build seconds=S" (only when the reference database is made),
//   "sqlite filter words=W ms=X matches=M", "sqlite sort column=C ms=X",
//   "sqlite body messages=N seconds=S matches=M".
int runFilterBench(const QStringList& args);
