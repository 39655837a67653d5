/*
 * Compares sending through this client with msmtp. It queues count generated messages in the index
 * and times MailTransfer::SendAllMail on the setup's window. It then hands ready-made
 * header-and-body copies of the same messages to runMsmtp. Only the growth of Sent Items counts as
 * sent, so messages that fail to go out are not counted.
 */
#include "SendBench.h"

#include "BenchCommon.h"
#include "MsmtpRun.h"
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
    // The sentence repeats until the body reaches at least 30,000 characters, so every message is
    // just over that size.
    QString body;
    while (body.size() < 30000)
        body += QStringLiteral("The quarterly figures are attached below, with the notes of the meeting.\n");
    QList<QByteArray> plainCopies;
    for (int i = 1; i <= count; ++i) {
        // The copy for msmtp uses CRLF line ends throughout; the body's newlines are converted
        // after UTF-8 encoding.
        plainCopies.append("From: Bench <bench@example.org>\r\nTo: " + to.toUtf8() + "\r\nSubject: Bench message " +
                           QByteArray::number(i) +
                           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                           body.toUtf8().replace("\n", "\r\n"));
        CEmail email = MailStorage->CreateNewEmail();
        email.SetFrom(QStringLiteral("Bench <bench@example.org>"));
        email.SetDestList(to);
        email.SetSubject(QStringLiteral("Bench message %1").arg(i));
        email.SetBody(body);
        // A zero return is taken as failure and ends the run before anything is sent.
        if (MailIndex->AddEmailForTransmission(email) == 0) {
            std::fprintf(stderr, "send: message %d could not be queued: %s\n", i, qPrintable(MailIndex->StoreError()));
            return 1;
        }
    }
    // Counting before and after separates this run's messages from any already in Sent Items.
    const qint64 before = setup.CountIn(MailboxCode::SentItems);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    MailTransfer(setup.window).SendAllMail();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    PrintTransferFigures("send", setup.CountIn(MailboxCode::SentItems) - before, setup.window.bytes, seconds,
                         cpuSeconds() - cpuBefore);
    // The same messages through msmtp, in the same run, for the comparison.
    const MsmtpFigures msmtp = runMsmtp(args, plainCopies);
    if (!msmtp.ran) {
        std::printf("msmtp skipped: %s\n", qPrintable(msmtp.problem));
        return 0;
    }
    // A wall_ratio above 1 means this client took longer than msmtp. It prints 0 when msmtp's time
    // is zero.
    std::printf("msmtp messages=%d seconds=%.3f cpu_s=%.3f wall_ratio=%.3f\n", msmtp.sent, msmtp.seconds,
                msmtp.cpuSeconds, msmtp.seconds > 0 ? seconds / msmtp.seconds : 0.0);
    return 0;
}
