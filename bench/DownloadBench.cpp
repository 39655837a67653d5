#include "DownloadBench.h"

#include "TransferBenchSetup.h"

#include "store/EmailStore.h"
#include "transfer/MailTransfer.h"

#include <QElapsedTimer>

#include <cstdio>

int runDownloadBench(const QStringList& args)
{
    TransferBenchSetup setup(args);
    if (!setup.problem().isEmpty()) {
        std::fprintf(stderr, "download: %s\n", qPrintable(setup.problem()));
        return 1;
    }
    const qint64 before = setup.CountIn(MailboxCode::Inbox);
    QElapsedTimer clock;
    clock.start();
    MailTransfer(setup.window).CheckEmails();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    PrintTransferFigures("download", setup.CountIn(MailboxCode::Inbox) - before, setup.window.bytes, seconds);
    return 0;
}
