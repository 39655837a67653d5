/*
 * Sets up a benchmark client from its command-line options and tears it down again. The
 * constructor points the settings at the data directory, writes the security settings, creates the
 * tables, installs a YesPrompter and publishes a MyStorage and an EmailStore through the
 * module-wide MailStorage and MailIndex pointers, then fills UserInfo with one account for both
 * POP3 and SMTP. The destructor clears those pointers before freeing what they point at.
 * BenchWindow sums the byte counts that sessions report.
 */
#include "TransferBenchSetup.h"

#include "BenchCommon.h"

#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QDir>
#include <QSettings>

#include <cstdio>

Prompter::Answer YesPrompter::messageBox(QWidget*, const QString& caption, const QString& text, Icon, Buttons buttons)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    // Any button set other than exactly Ok is answered Yes, so every question asked goes ahead.
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Yes;
}

void YesPrompter::errorBox(QWidget*, const QString& caption, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

void YesPrompter::textBox(QWidget*, const QString& caption, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

bool BenchWindow::SessionStatus(const MailStatusReport& report)
{
    // Bytes reports carry a count as text that is added to bytes; failures go to stderr with the
    // code padded to five digits, so 42 prints as 00042. True is returned for every report.
    if (report.kind == MailStatusKind::Bytes)
        bytes += report.information.toLongLong();
    else if (report.kind == MailStatusKind::Failure)
        std::fprintf(stderr, "%05d: %s\n", report.code, qPrintable(report.information));
    return true;
}

QString BenchWindow::Mailbox() const
{
    return MailboxCode::Inbox;
}

TransferBenchSetup::TransferBenchSetup(const QStringList& args)
{
    const QString dataDir = optionValue(args, QStringLiteral("data-dir"));
    const QString host = optionValue(args, QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir)) {
        m_problem = QStringLiteral("--data-dir names no usable folder");
        return;
    }
    const QString folder = QDir(dataDir).absolutePath();
    // The benchmark's settings stay in its data directory.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + QStringLiteral("/settings"));
    const RegSetup reg;
    // One value serves both POP and SMTP security; a missing or non-numeric option reads as 0.
    const int security = optionValue(args, QStringLiteral("security"), QStringLiteral("0")).toInt();
    if (!reg.SetInt(SettingKey::PopSecurity, security) || !reg.SetInt(SettingKey::SmtpSecurity, security) ||
        !reg.SetString(SettingKey::CaFile, optionValue(args, QStringLiteral("ca-file")))) {
        m_problem = QStringLiteral("the settings cannot be written in ") + folder;
        return;
    }
    if (!CreateMissingDataFiles(folder)) {
        m_problem = QStringLiteral("the tables cannot be created in ") + folder;
        return;
    }
    QDir::setCurrent(folder);
    Prompter::install(&prompter);
    // Each global is assigned only after its object exists, and MailIndex only once its order is
    // set, so a failed setup leaves MailIndex unset.
    m_storage = std::make_unique<MyStorage>(folder + QStringLiteral("/no-root"));
    MailStorage = m_storage.get();
    m_index = std::make_unique<EmailStore>();
    if (!m_index->SetOrder(EmailStore::OrderBoxDate)) {
        m_problem = QStringLiteral("the mail index cannot be opened in ") + folder;
        return;
    }
    MailIndex = m_index.get();
    DialUpConnection = nullptr;

    const QString port = optionValue(args, QStringLiteral("port"));
    const QString user = optionValue(args, QStringLiteral("user"));
    const QString password = optionValue(args, QStringLiteral("password"));
    UserInfo.set(SlotPopServer, host + QLatin1Char(':') + port);
    UserInfo.set(SlotAccount, user);
    UserInfo.set(SlotPassword, password);
    UserInfo.set(SlotDeleteDownloads, hasOption(args, QStringLiteral("delete")));
    UserInfo.set(SlotInspectHeaders, false);
    UserInfo.set(SlotSmtpServer, host);
    UserInfo.set(SlotSmtpPort, port.toUInt());
    UserInfo.set(SlotSmtpAuth, !user.isEmpty());
    UserInfo.set(SlotSmtpUserName, user);
    UserInfo.set(SlotSmtpPassword, password);
}

TransferBenchSetup::~TransferBenchSetup()
{
    // Each pointer is cleared before its object is destroyed, so no global points at freed memory;
    // this also runs after a constructor that stopped early.
    MailIndex = nullptr;
    m_index.reset();
    MailStorage = nullptr;
    m_storage.reset();
    Prompter::install(nullptr);
}

qint64 TransferBenchSetup::CountIn(const QString& mailbox) const
{
    EmailStore store;
    // Counts with a store of its own, scoped to mailbox at both ends, by stepping from GoTop
    // through Skip; -1 when the order or the scope cannot be set, 0 for an empty mailbox.
    if (!store.SetOrder(EmailStore::OrderBoxDate) || !store.OrderTopScope(mailbox) || !store.OrderBottomScope(mailbox))
        return -1;
    qint64 count = 0;
    for (bool more = store.GoTop(); more; more = store.Skip())
        ++count;
    return count;
}

void PrintTransferFigures(const char* name, qint64 messages, qint64 bytes, double seconds, double cpuSeconds)
{
    // msgs_per_s is 0 when seconds is not positive; 500 messages in 2.5 s give 200.0.
    std::printf("%s messages=%lld bytes=%lld seconds=%.3f cpu_s=%.3f msgs_per_s=%.1f peak_rss_mb=%.1f\n", name,
                static_cast<long long>(messages), static_cast<long long>(bytes), seconds, cpuSeconds,
                seconds > 0 ? double(messages) / seconds : 0.0, peakRssMb());
}
