#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

// The private mail servers of mail_servers.py (Dovecot POP3 and POP3S, an SMTP server that
// requires STARTTLS and AUTH and delivers into Dovecot's mailbox, Postfix, and Mailutils
// pop3d), started for
// the life of this object and removed with it.
class MailServers
{
public:
    MailServers();
    ~MailServers();

    // Why the servers cannot run on this machine at all (not root); empty as root.
    QString skipReason() const { return m_skipReason; }
    // Empty when the servers run; else why they failed to start.
    QString problem() const { return m_problem; }
    int popPort() const { return m_info.value(QStringLiteral("pop")).toInt(); }
    int popsPort() const { return m_info.value(QStringLiteral("pops")).toInt(); }
    int smtpPort() const { return m_info.value(QStringLiteral("smtp")).toInt(); }
    // Postfix: AUTH after STARTTLS only, mail for ann@localhost delivered into Dovecot's
    // mailbox, every other recipient refused.
    int postfixPort() const { return m_info.value(QStringLiteral("postfix")).toInt(); }
    // GNU Mailutils pop3d: STARTTLS, and an APOP timestamp in its greeting while it has no APOP
    // secret for its user; the user's mailbox is the mbox file mailutilsInbox, which the test
    // fills. The password is password().
    int mailutilsPort() const { return m_info.value(QStringLiteral("mailutils")).toInt(); }
    QString mailutilsUser() const { return m_info.value(QStringLiteral("mailutils_user")).toString(); }
    QString mailutilsInbox() const { return m_info.value(QStringLiteral("mailutils_inbox")).toString(); }
    QString caFile() const { return m_info.value(QStringLiteral("ca")).toString(); }
    QString user() const { return m_info.value(QStringLiteral("user")).toString(); }
    QString password() const { return m_info.value(QStringLiteral("password")).toString(); }
    // One JSON object per delivered message: {"from": ..., "to": [...]}.
    QByteArray envelopes() const;

private:
    QProcess m_process;
    QJsonObject m_info;
    QString m_skipReason;
    QString m_problem;
};
