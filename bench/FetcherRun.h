#pragma once

#include <QString>
#include <QStringList>

// One run of the command-line POP3 fetcher mpop over the account of the download
// benchmark's options (--host --port --user --password [--security 0|1|2] [--ca-file PEM]
// [--delete]), delivering into a fresh Maildir under folder with a fresh UIDL file, so that
// it fetches what our download fetches. Wall time is taken from start to exit, CPU time
// from the finished child (its peak RSS is not: a child's maximum counts the memory of
// this process it was forked from).
struct FetcherRun
{
    bool ok = false;
    QString problem;
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 messages = 0;
};

FetcherRun RunMpop(const QString& program, const QStringList& args, const QString& folder);
