#include "SendBench.h"

#include "BenchCommon.h"
#include "TransferBenchSetup.h"

#include "store/EmailStore.h"
#include "store/MyStorage.h"
#include "transfer/MailTransfer.h"

#include <QElapsedTimer>

#include <cstdio>

int runSendBench(const QStringList& args)
{
    TransferBenchSetup setup(args);
    if (!setup.problem().isEmpty()) {
        std::fprintf(stderr, "send: %s\n", qPrintable(setup.problem()));
        return 1;
    }
    const int count = optionValue(args, QStringLiteral("count"), QStringLiteral("100")).toInt();
    const QString to = optionValue(args, QStringLiteral("to"), QStringLiteral("ann@example.org"));
    QString body;
    while (body.size() < 30000)
        body += QStringLiteral("The quarterly figures are attached below, with the notes of the meeting.\n");
    for (int i = 1; i <= count; ++i) {
        CEmail email = MailStorage->CreateNewEmail();
        email.SetFrom(QStringLiteral("Bench <bench@example.org>"));
        email.SetDestList(to);
        email.SetSubject(QStringLiteral("Bench message %1").arg(i));
        email.SetBody(body);
        if (MailIndex->AddEmailForTransmission(email) == 0) {
            std::fprintf(stderr, "send: message %d could not be queued: %s\n", i, qPrintable(MailIndex->StoreError()));
            return 1;
        }
    }
    const qint64 before = setup.CountIn(MailboxCode::SentItems);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    MailTransfer(setup.window).SendAllMail();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    PrintTransferFigures("send", setup.CountIn(MailboxCode::SentItems) - before, setup.window.bytes, seconds,
                         cpuSeconds() - cpuBefore);
    return 0;
}
