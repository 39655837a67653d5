#pragma once

#include "common/MainWindowCommands.h"
#include "platform/mail/CINetDial.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

// Stands in for the main window: what the message windows ask of it. Every command is
// recorded as "Name" or "Name(argument)", named after the main window's slot it reaches.
// SendEmails answers through sender when one is set, else with sendResult.
class FakeMainWindow : public QWidget, public MainWindowCommands
{
public:
    QString MAILBOX = QStringLiteral("BOX01");

    QStringList calls;
    bool sendResult = true;
    std::function<bool(qint64)> sender;
    // Runs at every recorded answer command, before it returns.
    std::function<void()> onCommand;

    QWidget* Window() override { return this; }
    QString ShownMailbox() const override { return MAILBOX; }
    bool TransferInProgress() const override { return false; }
    QMetaObject::Connection WatchTransfer(QObject*, std::function<void(bool)>) override { return {}; }
    void AnswerMessage(Answer answer, qint64 recNo) override;
    bool ReadNextMessage(qint64 recNo) override;
    bool ReadPreviousMessage(qint64 recNo) override;
    void DeleteMessage(qint64 recNo) override { calls << QStringLiteral("DeleteSingle(%1)").arg(recNo); }
    bool SendMessage(qint64 recNo) override
    {
        calls << QStringLiteral("SendEmails(%1)").arg(recNo);
        return sender ? sender(recNo) : sendResult;
    }
    void OpenAddressBook() override { calls << QStringLiteral("AddAddress"); }
    void RestartCheckTimer() override { calls << QStringLiteral("RestartCheckTimer"); }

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
