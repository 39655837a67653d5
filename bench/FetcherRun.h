#pragma once

#include <QString>
#include <QStringList>

// One run of the command-line POP3 fetcher mpop over the account of the download
// benchmark's options (--host --port --user --password [--security 0|1|2] [--ca-file PEM]
// [--delete]), delivering into a fresh Maildir under folder with a fresh UIDL file, so that
// it fetches what our download fetches. Wall time is taken from start to exit, CPU time
// from the finished child. Its peak RSS comes from GNU time (/usr/bin/time) when that is
// installed, which starts mpop from its own small process: a child forked from this one
// would count this process's memory as its own.
//
// withoutSync runs mpop under eatmydata (Debian's libeatmydata), which turns its fsync
// calls into nothing.
struct FetcherRun
{
    bool ok = false;
    QString problem;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakRssMb = 0; // 0: not measured
    qint64 messages = 0;
};

FetcherRun RunMpop(const QString& program, const QStringList& args, const QString& folder, bool withoutSync = false);

// The floor of this machine: curl fetching messages 1 to count of the same account over one
// connection, every message to /dev/null. The password goes to curl through a config file of
// the owner's in folder, never through the command line.
FetcherRun RunCurlFloor(const QStringList& args, const QString& folder, qint64 count);

// The program that runs a command with its syncing turned off; empty when it is not
// installed.
QString NoSyncWrapper();
