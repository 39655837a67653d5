#pragma once

#include <QStringList>

// orvexmail-bench send --count N --host H --port P --user U --password W --data-dir DIR
//   [--security 0|1|2] [--ca-file PEM] [--to ADDRESS]
// Queues N messages (AddEmailForTransmission), sends the Outbox (SendAllMail) and prints
// "send messages=N bytes=B seconds=S msgs_per_s=X peak_rss_mb=Z"; then sends the same
// messages with msmtp when it is installed and prints
// "msmtp messages=N seconds=S cpu_s=C wall_ratio=R" (R: this client's time over msmtp's).
int runSendBench(const QStringList& args);
