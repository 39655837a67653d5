#pragma once

#include <QString>

// The filter workload on SQLite FTS5 (tokenizer unicode61 with diacritics removed) over
// the messages of the Inbox of the mail index in the working directory, kept in
// DIR/filter-reference.sqlite, which is made on first use. Word queries are prefix queries
// ("invoice*"), the nearest FTS5 has to matching inside words. Prints the "sqlite ..."
// lines of the filter workload; false when SQLite failed.
bool runFilterSqliteReference(const QString& dir);
