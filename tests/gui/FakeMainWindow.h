#pragma once

#include "platform/mail/CINetDial.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

// Stands in for the main window: the properties and slots the message windows reach by
// name. Every slot call is recorded as "Name" or "Name(argument)". SendEmails answers
// through sender when one is set, else with sendResult.
class FakeMainWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString MAILBOX MEMBER MAILBOX)
    Q_PROPERTY(QObject* OCALLWINDOW MEMBER OCALLWINDOW)
    Q_PROPERTY(QStringList CATTACHNAME MEMBER CATTACHNAME)

public:
    QString MAILBOX = QStringLiteral("BOX01");
    QObject* OCALLWINDOW = nullptr;
    QStringList CATTACHNAME;

    QStringList calls;
    bool sendResult = true;
    std::function<bool(qint64)> sender;
    // Runs at every recorded command, before it returns.
    std::function<void()> onCommand;

public Q_SLOTS:
    void MailReply(qint64 recNo) { record(QStringLiteral("MailReply(%1)").arg(recNo)); }
    void MailReplyAll(qint64 recNo) { record(QStringLiteral("MailReplyAll(%1)").arg(recNo)); }
    void MailForward(qint64 recNo) { record(QStringLiteral("MailForward(%1)").arg(recNo)); }
    void MailNewFrom(qint64 recNo) { record(QStringLiteral("MailNewFrom(%1)").arg(recNo)); }
    void AddAddress() { calls << QStringLiteral("AddAddress"); }
    void DeleteSingle(qint64 recNo) { calls << QStringLiteral("DeleteSingle(%1)").arg(recNo); }
    bool SendEmails(qint64 recNo)
    {
        calls << QStringLiteral("SendEmails(%1)").arg(recNo);
        return sender ? sender(recNo) : sendResult;
    }

private:
    void record(const QString& call)
    {
        calls << call;
        if (onCommand)
            onCommand();
    }

protected:
    // Ends every open display window, as the main window does when it closes.
    void closeEvent(QCloseEvent* event) override;
};

// The connection: always there, counting the calls.
class FakeDialUp : public CINetDial
{
public:
    bool VerifyConnection() override
    {
        ++verified;
        return online;
    }
    bool HangUp() override
    {
        ++hungUp;
        return true;
    }
    bool online = true;
    int verified = 0;
    int hungUp = 0;
};

// Records, in order, the objectName of every watched widget that receives a close event.
class CloseRecorder : public QObject
{
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    QStringList closed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
