#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// msmtp sending the same messages to the same server as the send workload, one run of
// msmtp per message (as it sends), for the comparison in the same benchmark run. Takes the
// account options of TransferBenchSetup and --to.
struct MsmtpFigures
{
    bool ran = false;
    QString problem; // why msmtp did not run or failed
    int sent = 0;
    double seconds = 0;
    double cpuSeconds = 0; // of the msmtp processes
};

MsmtpFigures runMsmtp(const QStringList& args, const QList<QByteArray>& messages);
