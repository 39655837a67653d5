/*
 * Benchmarks downloading one large message over POP3. It writes the message into the served
 * Maildir, owned by the Maildir's owner, then times this client's full download into a fresh data
 * directory for wall clock, CPU and resident memory. It can then run mpop on the same message for
 * comparison. The writers build the file in pieces, so the benchmark process never holds the whole
 * message. removeMessage clears any earlier bench message before writing, and clears this one on
 * every exit after that.
 */
#include "LargeMessageBench.h"

#include "BenchCommon.h"
#include "FetcherRun.h"
#include "TransferBenchSetup.h"

#include "store/EmailStore.h"
#include "transfer/MailTransfer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The end of the message's file name in the Maildir. Each run gives its message a name of its
// own: the server keeps what it learnt of a file (its size) under its name.
const QString kMessageSuffix = QStringLiteral(".large.bench");

// Resident memory of this process now, in megabytes.
double currentRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Writes the message a piece at a time, so that making it costs this process no memory.
bool writeLargeMessage(const QString& path, qint64 attachmentBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("From: Sender <sender@example.org>\r\nTo: Ann <ann@example.net>\r\n"
               "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\nSubject: One large attachment\r\n"
               "Message-ID: <bench-large@example.org>\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"=_large\"\r\n\r\n"
               "--=_large\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe attachment follows.\r\n"
               "--=_large\r\nContent-Type: application/octet-stream; name=\"large.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"large.bin\"\r\n\r\n");
    // Base64 lines of 76 characters carry 57 bytes each; the bytes are a fixed pseudo-random run.
    quint64 state = 20261213;
    QByteArray chunk;
    for (qint64 left = attachmentBytes; left > 0;) {
        chunk.clear();
        // A chunk holds at most 1024 lines: 1024 × 57 = 58368 raw bytes, written as 1024 × 78 =
        // 79872 bytes of base64 with CRLF. The last line may carry fewer than 57 bytes.
        for (int line = 0; line < 1024 && left > 0; ++line) {
            QByteArray raw(static_cast<qsizetype>(std::min<qint64>(57, left)), Qt::Uninitialized);
            for (char& byte : raw) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = static_cast<char>(state);
            }
            // Each line is encoded on its own, which keeps lines at 76 characters; one base64 pass
            // over the whole chunk would give a single unbroken line.
            chunk += raw.toBase64() + "\r\n";
            left -= raw.size();
        }
        if (file.write(chunk) != chunk.size())
            return false;
    }
    // The closing boundary ends the multipart body after the attachment.
    return file.write("--=_large--\r\n") > 0 && file.flush();
}

// A plain-text message of lines of 78 characters, written a piece at a time.
bool writeLargeText(const QString& path, qint64 textBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("From: Sender <sender@example.org>\r\nTo: Ann <ann@example.net>\r\n"
               "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\nSubject: One large text\r\n"
               "Message-ID: <bench-large-text@example.org>\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=us-ascii\r\n\r\n");
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    // A block is 13443 lines of 78 bytes, 1048554 bytes, just under a megabyte. Whole blocks are
    // written until textBytes is reached, so the text can exceed it by up to one block.
    const QByteArray block = line.repeated(1024 * 1024 / line.size());
    for (qint64 written = 0; written < textBytes; written += block.size())
        if (file.write(block) != block.size())
            return false;
    return file.flush();
}

void removeMessage(const QString& maildir)
{
    for (const char* sub : {"new", "cur"})
        for (const QString& name : QDir(maildir + QLatin1Char('/') + QLatin1String(sub)).entryList(QDir::Files))
            if (name.section(QLatin1Char(':'), 0, 0).endsWith(kMessageSuffix))
                QFile::remove(maildir + QLatin1Char('/') + QLatin1String(sub) + QLatin1Char('/') + name);
}

} // namespace

int runLargeMessageBench(const QStringList& given)
{
    const QString maildir = optionValue(given, QStringLiteral("maildir"));
    const QString dataDir = optionValue(given, QStringLiteral("data-dir"));
    // The size is in megabytes of 2^20 bytes and may be fractional: 0.5 asks for 524288 bytes.
    const double megabytes = optionValue(given, QStringLiteral("megabytes"), QStringLiteral("100")).toDouble();
    // --text: the message is one plain text of that size instead of a short text with one attachment.
    const bool text = hasOption(given, QStringLiteral("text"));
    struct stat owner
    { };
    // The Maildir is stat'ed to learn its owner, whose user and group the message file is given
    // below.
    if (maildir.isEmpty() || dataDir.isEmpty() || megabytes <= 0 || !QDir().mkpath(dataDir) ||
        ::stat(QFile::encodeName(maildir).constData(), &owner) != 0) {
        std::fprintf(stderr, "download-large: needs a usable --maildir, --data-dir and --megabytes\n");
        return 2;
    }
    // Both programs leave the message on the server, so that each fetches it.
    QStringList args = given;
    args.removeAll(QStringLiteral("--delete"));
    const QString base = QDir(dataDir).absolutePath();

    removeMessage(maildir);
    // The name joins the current seconds and the process id with the suffix.
    const QString message = maildir + QStringLiteral("/new/") +
                            QStringLiteral("%1.P%2").arg(QDateTime::currentSecsSinceEpoch()).arg(::getpid()) +
                            kMessageSuffix;
    const auto bytes = static_cast<qint64>(megabytes * 1024 * 1024);
    // A failed write or chown both count as a failure to write, and the partial file is removed.
    if (!(text ? writeLargeText(message, bytes) : writeLargeMessage(message, bytes)) ||
        ::chown(QFile::encodeName(message).constData(), owner.st_uid, owner.st_gid) != 0) {
        std::fprintf(stderr, "download-large: cannot write %s\n", qPrintable(message));
        removeMessage(maildir);
        return 1;
    }
    std::printf("download-large %s message_mb=%.1f\n", text ? "text" : "attachment",
                double(QFileInfo(message).size()) / 1024 / 1024);

    double seconds = 0;
    double cpu = 0;
    {
        // The client's data goes to base/ours, emptied first, so each run downloads into an empty
        // directory.
        args[args.indexOf(QStringLiteral("--data-dir")) + 1] = base + QStringLiteral("/ours");
        QDir(base + QStringLiteral("/ours")).removeRecursively();
        TransferBenchSetup setup(args);
        if (!setup.problem().isEmpty()) {
            std::fprintf(stderr, "download-large: %s\n", qPrintable(setup.problem()));
            removeMessage(maildir);
            return 1;
        }
        // Idle memory is read after setup and before the download, so above_idle_mb is what the
        // download added to the peak.
        const double idle = currentRssMb();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        MailTransfer(setup.window).CheckEmails();
        seconds = double(clock.nsecsElapsed()) / 1e9;
        cpu = cpuSeconds() - cpuBefore;
        const double peak = peakRssMb();
        std::printf("download-large ours messages=%lld seconds=%.3f cpu_s=%.3f peak_rss_mb=%.1f idle_rss_mb=%.1f "
                    "above_idle_mb=%.1f\n",
                    static_cast<long long>(setup.CountIn(MailboxCode::Inbox)), seconds, cpu, peak, idle, peak - idle);
    }
    // The block above has ended, so the client's setup is destroyed before mpop runs.
    int result = 0;
    if (hasOption(args, QStringLiteral("against-mpop"))) {
        QString mpop = optionValue(args, QStringLiteral("against-mpop"), QStringLiteral("mpop"));
        // If no program name follows the option, the next word is another option, and the default
        // mpop is used.
        if (mpop.startsWith(QStringLiteral("--")))
            mpop = QStringLiteral("mpop");
        const FetcherRun run = RunMpop(mpop, args, base + QStringLiteral("/mpop"));
        if (run.ok) {
            std::printf("download-large mpop messages=%lld seconds=%.3f cpu_s=%.3f peak_rss_mb=%.1f\n",
                        static_cast<long long>(run.messages), run.seconds, run.cpuSeconds, run.peakRssMb);
            // Ratios above 1 mean this client took longer or used more CPU than mpop.
            std::printf("ratio ours/mpop wall=%.2f cpu=%.2f\n", seconds / run.seconds, cpu / run.cpuSeconds);
        } else {
            std::fprintf(stderr, "download-large: %s\n", qPrintable(run.problem));
            result = 1;
        }
    }
    // The message is removed whether or not the mpop run succeeded.
    removeMessage(maildir);
    return result;
}
