#pragma once

#include "FakeMailServer.h"
#include "TestEnvironment.h"

#include "store/EmailStore.h"
#include "store/MyStorage.h"
#include "transfer/SessionStatusOwner.h"
#include "transfer/TransferOwner.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

// The main window as the transfer flows see it: records the status reports, the list
// refreshes and the timer calls, and lets a test act on each status report.
class FakeMainWindow : public QWidget, public TransferOwner, public SessionStatusOwner
{
    Q_OBJECT

public:
    QList<QPair<int, QString>> reports;
    std::function<void(int code)> onReport;
    QString mailbox = QStringLiteral("BOX01");
    int listFills = 0;
    QStringList timerCalls; // "kill" and "set", in order

    bool SessionStatus(const MailStatusReport& report) override
    {
        reports.append({report.code, report.information});
        if (onReport)
            onReport(report.code);
        return true;
    }
    bool anyReportContaining(const QString& text) const;

    QWidget* OwnerWindow() override { return this; }
    void FillListView() override { ++listFills; }
    QString Mailbox() const override { return mailbox; }
    void KillTheTimer() override { timerCalls << QStringLiteral("kill"); }
    void SetMyTimer() override { timerCalls << QStringLiteral("set"); }
};

// A mail index and message store in the test's data directory, and settings for one POP3
// and SMTP account on the fake servers.
class TransferFixture : public TestEnvironment
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings for the POP3 server at hostAndPort (account "ann", password "secret").
    void usePop(const QString& hostAndPort, bool deleteOnServer = false);
    void useSmtp(quint16 port);

    // A message whose subject is subject, in Internet format (CRLF line ends).
    static QByteArray message(const QString& subject);
    // The log-on part of a POP3 conversation.
    static void logOnScript(FakeMailServer& server);
    // The same log-on to a server that announces PIPELINING.
    static void pipeliningLogOnScript(FakeMailServer& server);
    // STAT, UIDL and LIST for the given subjects (message i has ID "uid-<subject i>").
    static void listScript(FakeMailServer& server, const QStringList& subjects);
    // RETR n answered with the message of that subject.
    static void retrScript(FakeMailServer& server, int n, const QString& subject);

    // Subjects of the records of a mailbox, in record order.
    QStringList subjectsIn(const QString& mailbox) const;
    // Queues a message to to in the Outbox; returns its record number.
    qint64 queue(const QString& subject, const QString& to = QStringLiteral("bob@y.org"));

    std::unique_ptr<MyStorage> m_storage;
    std::unique_ptr<EmailStore> m_index;
    FakeMainWindow m_window;
};
