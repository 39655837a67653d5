#pragma once

#include <QString>

// A mailbox of realistic messages for the filter workload: names with and without accents,
// subjects of a few words from a varied vocabulary, a From, To and Cc in the header, plain
// bodies of one to three kilobytes and an HTML body for every fourth message.

struct FilterMail
{
    QString from; // display name, as the index keeps it
    QString fromAddress;
    QString to; // first recipient
    QString cc;
    QString subject;
    QString header;
    QString body;
    QString bodyHtml;
    qint64 size = 0;
};

// Mail number i; the same for every run.
FilterMail makeFilterMail(int i);

// Words the workload types: one found in many subjects, and found in few.
QString filterWord(int words);
// A word that only the text of some messages holds, never a header.
QString filterBodyWord();
