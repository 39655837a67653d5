/*
 * Starts the helper script as a child process and takes its first line of standard output as a
 * JSON object of ports, paths and credentials, which the getters read. Failures are kept as text
 * in m_skipReason or m_problem instead of being thrown, so the fixture can skip or fail with a
 * reason. The destructor ends the helper: it closes stdin, then escalates to terminate and kill.
 */
#include "MailServers.h"

#include <QFile>
#include <QJsonDocument>

#include <unistd.h>

MailServers::MailServers()
{
    // When not root nothing is started, so the process stays NotRunning and the destructor returns
    // at once.
    if (geteuid() != 0) {
        m_skipReason = QStringLiteral("the mail servers need root (Dovecot)");
        return;
    }
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(ORVEX_MAIL_SERVERS_SCRIPT)});
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_problem = QStringLiteral("cannot start mail_servers.py: ") + m_process.errorString();
        return;
    }
    // Waits for a whole line; each wait can take up to a minute.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000)) {
            m_problem =
                QStringLiteral("mail_servers.py did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
            return;
        }
    }
    // A line that is not a JSON object gives an empty object, which the check below reports.
    m_info = QJsonDocument::fromJson(m_process.readLine()).object();
    if (m_info.isEmpty())
        m_problem = QStringLiteral("mail_servers.py said nothing readable");
}

MailServers::~MailServers()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Stdin is closed first, and the helper gets 30 seconds to end on its own before terminate and
    // kill.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QByteArray MailServers::envelopes() const
{
    // A missing "envelopes" key or an unreadable file gives an empty array.
    QFile file(m_info.value(QStringLiteral("envelopes")).toString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
