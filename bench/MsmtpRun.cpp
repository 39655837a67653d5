/*
 * Runs msmtp once per message against the send workload's server. It uses a configuration file
 * written into the data directory for the run and removed afterwards. It reports how many messages
 * went out, the wall time and the CPU time of the msmtp processes.
 */
#include "MsmtpRun.h"

#include "BenchCommon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/resource.h>

namespace {

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Counts only children that have ended and been waited for, which waitForFinished does for
    // each msmtp run.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The configuration of the account, readable by its owner only (it holds the password).
QString writeConfiguration(const QStringList& args, QString* problem)
{
    const QString security = optionValue(args, QStringLiteral("security"), QStringLiteral("1"));
    QByteArray text = "account bench\nhost " + optionValue(args, QStringLiteral("host")).toUtf8() + "\nport " +
                      optionValue(args, QStringLiteral("port")).toUtf8() + "\nfrom bench@example.org\n";
    const QString user = optionValue(args, QStringLiteral("user"));
    if (!user.isEmpty())
        text += "auth on\nuser " + user.toUtf8() + "\npassword " +
                optionValue(args, QStringLiteral("password")).toUtf8() + '\n';
    // Security 0 turns TLS off, 2 uses TLS from the start of the connection, and any other value,
    // 1 by default, uses STARTTLS.
    text += security == QStringLiteral("0")
                ? QByteArray("tls off\n")
                : "tls on\ntls_starttls " + QByteArray(security == QStringLiteral("2") ? "off" : "on") + '\n';
    const QString caFile = optionValue(args, QStringLiteral("ca-file"));
    if (!caFile.isEmpty())
        text += "tls_trust_file " + caFile.toUtf8() + '\n';
    const QString path = QDir(optionValue(args, QStringLiteral("data-dir"))).filePath(QStringLiteral("msmtprc"));
    QFile file(path);
    // The permissions are narrowed before the password is written into the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(text) != text.size()) {
        *problem = QStringLiteral("cannot write %1").arg(path);
        return {};
    }
    return path;
}

} // namespace

MsmtpFigures runMsmtp(const QStringList& args, const QList<QByteArray>& messages)
{
    MsmtpFigures figures;
    const QString msmtp = QStandardPaths::findExecutable(QStringLiteral("msmtp"));
    if (msmtp.isEmpty()) {
        figures.problem = QStringLiteral("msmtp is not installed");
        return figures;
    }
    const QString configuration = writeConfiguration(args, &figures.problem);
    if (configuration.isEmpty())
        return figures;
    const QString to = optionValue(args, QStringLiteral("to"), QStringLiteral("ann@example.org"));
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& message : messages) {
        QProcess run;
        run.start(msmtp, {QStringLiteral("-C"), configuration, QStringLiteral("-a"), QStringLiteral("bench"), to});
        // The message goes to msmtp's standard input, and closing the channel marks its end.
        run.write(message);
        run.closeWriteChannel();
        // A run that takes over two minutes, crashes or exits non-zero stops the loop; sent then
        // counts only the messages before it.
        if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            figures.problem =
                QStringLiteral("msmtp failed: %1").arg(QString::fromLocal8Bit(run.readAllStandardError()).trimmed());
            break;
        }
        ++figures.sent;
    }
    // The figures are filled either way, so after a failure they cover the runs made until then.
    figures.seconds = double(clock.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = childCpuSeconds() - cpuBefore;
    figures.ran = figures.problem.isEmpty();
    QFile::remove(configuration);
    return figures;
}
