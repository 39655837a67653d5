/*
 * Scans a fresh EmailStore from record 1 to LastRec and returns the trimmed subjects of records in
 * the given mailbox, sorted.
 */
#include "StoredMail.h"

#include <gtest/gtest.h>

QStringList SubjectsIn(const QString& mailbox)
{
    EmailStore store;
    QStringList subjects;
    for (qint64 rec = 1; rec <= store.LastRec(); ++rec) {
        EXPECT_TRUE(store.GoTo(rec));
        if (store.FieldGet(EmailField::BoxId).toString().trimmed() == mailbox)
            subjects << store.FieldGet(EmailField::Subject).toString().trimmed();
    }
    subjects.sort();
    return subjects;
}
