/*
 * Starts external programs over the benchmark account and times them as children. One is the
 * fetcher delivering into a fresh Maildir; the other is curl fetching a given number of messages
 * as a floor. Both write the password to a file readable only by the owner, build a command list
 * and go through timeChild. timeChild measures wall time with a clock and CPU time as the growth
 * of getrusage's children totals. The message count comes from the Maildir files for the fetcher
 * and from the requested count for curl.
 */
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

// Same sum as cpuSeconds in BenchCommon, but over a given rusage so two snapshots of the
// children's totals can be subtracted.
double cpuSecondsOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Maps --security to the fetcher's TLS options: 1 gives STARTTLS, 2 gives TLS from the connect,
// and any other value turns TLS off. The CA file is added only when TLS is on.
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

// Runs command (which starts name, perhaps through a wrapper), timing it into run; its
// standard output is thrown away when discardOutput.
void timeChild(QStringList command, const QString& name, bool discardOutput, FetcherRun* run)
{
    // RUSAGE_CHILDREN counts only children that have been waited for, so after minus before is
    // this child's CPU time once it has finished. Any other child reaped in between would be
    // counted too.
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess child;
    // With discardOutput, stdout goes to the null device and only stderr passes through; otherwise
    // both channels are forwarded.
    child.setProcessChannelMode(discardOutput ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    if (discardOutput)
        child.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    // The first entry is the program to start and the rest are its arguments. When time or the
    // wrapper comes first, name still names the timed program in the problem message.
    const QString program = command.takeFirst();
    child.start(program, command);
    // When the start fails, waitForFinished is skipped and finished is false, so the run reports
    // not ok.
    const bool finished = child.waitForStarted() && child.waitForFinished(-1);
    run->seconds = double(clock.nsecsElapsed()) / 1e9;
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    run->cpuSeconds = cpuSecondsOf(after) - cpuSecondsOf(before);
    // A crash (abnormal exit) or a non-zero exit code both make the run fail.
    run->ok = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run->ok)
        run->problem = QStringLiteral("%1 did not finish cleanly (exit code %2)").arg(name).arg(child.exitCode());
}

// A value for a curl config file: in double quotes, with backslash and quote escaped.
QByteArray curlQuoted(const QString& value)
{
    QByteArray quoted = value.toUtf8();
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again. For example, a"b becomes "a\"b".
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
}

} // namespace

QString NoSyncWrapper()
{
    return QStandardPaths::findExecutable(QStringLiteral("eatmydata"));
}

FetcherRun RunMpop(const QString& program, const QStringList& args, const QString& folder, bool withoutSync)
{
    FetcherRun run;
    // Recreating the folder also discards the previous UIDL file, so the fetcher treats every
    // message on the server as new.
    QDir(folder).removeRecursively();
    const QString maildir = folder + QStringLiteral("/Maildir");
    // Maildir delivery needs cur, new and tmp to exist beforehand.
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
    // Each single quote becomes '\'' so the path survives inside the single-quoted shell word of
    // --passwordeval. For example, it's becomes it'\''s.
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
    // GNU time writes the child's peak RSS in kilobytes (%M) to peakFile. Without it, peakRssMb
    // stays 0.
    if (QFileInfo(gnuTime).isExecutable())
        command << gnuTime << QStringLiteral("--format=%M") << QStringLiteral("--output=") + peakFile;
    if (withoutSync) {
        if (NoSyncWrapper().isEmpty()) {
            run.problem = QStringLiteral("eatmydata is not installed");
            return run;
        }
        // The order is time, then the wrapper, then the program, so time measures the wrapper and
        // the program together.
        command << NoSyncWrapper();
    }
    command << program;
    command += options;

    timeChild(command, program, false, &run);
    // Messages are counted from new and cur, which start empty because the folder was recreated.
    run.messages = QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size() +
                   QDir(maildir + QStringLiteral("/cur")).entryList(QDir::Files).size();
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        run.peakRssMb = peak.readAll().trimmed().toDouble() / 1024.0;
    return run;
}

FetcherRun RunCurlFloor(const QStringList& args, const QString& folder, qint64 count)
{
    FetcherRun run;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile config(folder + QStringLiteral("/curl-config"));
    if (!config.open(QIODevice::WriteOnly) || !config.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        config.write("user = " +
                     curlQuoted(optionValue(args, QStringLiteral("user")) + QLatin1Char(':') +
                                optionValue(args, QStringLiteral("password"))) +
                     '\n') < 0) {
        run.problem = QStringLiteral("cannot write ") + config.fileName();
        return run;
    }
    config.close();
    const QString security = optionValue(args, QStringLiteral("security"), QStringLiteral("0"));
    // Security 2 uses the pop3s scheme with TLS from the connect. Security 1 keeps pop3 but adds
    // --ssl-reqd below. Any other value stays plain.
    const QString scheme = security == QStringLiteral("2") ? QStringLiteral("pop3s") : QStringLiteral("pop3");
    QStringList command{QStringLiteral("curl"),   QStringLiteral("--silent"), QStringLiteral("--show-error"),
                        QStringLiteral("--fail"), QStringLiteral("--config"), config.fileName()};
    if (security == QStringLiteral("1"))
        command << QStringLiteral("--ssl-reqd");
    if (const QString ca = optionValue(args, QStringLiteral("ca-file")); !ca.isEmpty())
        command << QStringLiteral("--cacert") << ca;
    // The [1-N] range makes curl fetch message numbers 1 to N in turn; for example, count 3 ends
    // the URL in /[1-3]. timeChild discards the bodies.
    command << QStringLiteral("%1://%2:%3/[1-%4]")
                   .arg(scheme, optionValue(args, QStringLiteral("host"), QStringLiteral("127.0.0.1")),
                        optionValue(args, QStringLiteral("port")))
                   .arg(count);
    timeChild(command, QStringLiteral("curl"), true, &run);
    // This is the requested count, not a count of what arrived.
    run.messages = count;
    return run;
}
