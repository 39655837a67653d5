#include "FetcherRun.h"

#include "BenchCommon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/resource.h>

namespace {

double cpuSecondsOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QStringList securityOptions(const QStringList& args)
{
    const QString ca = optionValue(args, QStringLiteral("ca-file"));
    const QStringList trust = ca.isEmpty() ? QStringList() : QStringList{QStringLiteral("--tls-trust-file=") + ca};
    switch (optionValue(args, QStringLiteral("security"), QStringLiteral("0")).toInt()) {
    case 1: return QStringList{QStringLiteral("--tls=on"), QStringLiteral("--tls-starttls=on")} + trust;
    case 2: return QStringList{QStringLiteral("--tls=on"), QStringLiteral("--tls-starttls=off")} + trust;
    default: return {QStringLiteral("--tls=off")};
    }
}

} // namespace

QString NoSyncWrapper()
{
    return QStandardPaths::findExecutable(QStringLiteral("eatmydata"));
}

FetcherRun RunMpop(const QString& program, const QStringList& args, const QString& folder, bool withoutSync)
{
    FetcherRun run;
    QDir(folder).removeRecursively();
    const QString maildir = folder + QStringLiteral("/Maildir");
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub));
    // The password goes through a file of the owner's, never through the command line.
    QFile secret(folder + QStringLiteral("/password"));
    if (!secret.open(QIODevice::WriteOnly) || !secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        secret.write(optionValue(args, QStringLiteral("password")).toUtf8() + '\n') < 0) {
        run.problem = QStringLiteral("cannot write ") + secret.fileName();
        return run;
    }
    secret.close();
    QString quotedSecret = secret.fileName();
    quotedSecret.replace(QLatin1Char('\''), QStringLiteral("'\\''"));

    QStringList options{QStringLiteral("--host=") +
                            optionValue(args, QStringLiteral("host"), QStringLiteral("127.0.0.1")),
                        QStringLiteral("--port=") + optionValue(args, QStringLiteral("port")),
                        QStringLiteral("--user=") + optionValue(args, QStringLiteral("user")),
                        QStringLiteral("--passwordeval=cat '") + quotedSecret + QLatin1Char('\''),
                        QStringLiteral("--auth=user"),
                        QStringLiteral("--keep=") +
                            (hasOption(args, QStringLiteral("delete")) ? QStringLiteral("off") : QStringLiteral("on")),
                        QStringLiteral("--only-new=on"),
                        QStringLiteral("--delivery=maildir,") + maildir,
                        QStringLiteral("--uidls-file=") + folder + QStringLiteral("/uidls"),
                        QStringLiteral("--quiet")};
    options += securityOptions(args);

    QStringList command;
    const QString peakFile = folder + QStringLiteral("/peak-kb");
    const QString gnuTime = QStringLiteral("/usr/bin/time");
    if (QFileInfo(gnuTime).isExecutable())
        command << gnuTime << QStringLiteral("--format=%M") << QStringLiteral("--output=") + peakFile;
    if (withoutSync) {
        if (NoSyncWrapper().isEmpty()) {
            run.problem = QStringLiteral("eatmydata is not installed");
            return run;
        }
        command << NoSyncWrapper();
    }
    command << program;
    command += options;

    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess fetcher;
    fetcher.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    fetcher.start(command.takeFirst(), command);
    const bool finished = fetcher.waitForStarted() && fetcher.waitForFinished(-1);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    run.cpuSeconds = cpuSecondsOf(after) - cpuSecondsOf(before);
    run.messages = QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size() +
                   QDir(maildir + QStringLiteral("/cur")).entryList(QDir::Files).size();
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        run.peakRssMb = peak.readAll().trimmed().toDouble() / 1024.0;
    run.ok = finished && fetcher.exitStatus() == QProcess::NormalExit && fetcher.exitCode() == 0;
    if (!run.ok)
        run.problem = QStringLiteral("%1 did not finish cleanly (exit code %2)").arg(program).arg(fetcher.exitCode());
    return run;
}
