#pragma once

#include "platform/Export.h"

#include <QObject>

#include <functional>

// Keeps the main window's commands apart, however they are reached (tool bar, context
// menu, drop-down, another window). The check timer stands still from the
// start of the outermost command to its end, when it is armed again; a command nested in
// another (send-and-receive inside a tool bar command) changes nothing about that. While
// a mail transfer runs, the windows refuse whatever would touch the mail index or start
// another transfer.
class ORVEX_EXPORT CommandGate : public QObject
{
    Q_OBJECT

public:
    CommandGate(std::function<void()> stopTimer, std::function<void()> armTimer, QObject* parent = nullptr);

    // One command, for its scope.
    class Command
    {
    public:
        explicit Command(CommandGate& gate);
        ~Command();
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

    private:
        CommandGate& m_gate;
    };

    // One transfer, for its scope; it is a command too.
    class Transfer
    {
    public:
        explicit Transfer(CommandGate& gate);
        ~Transfer();
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;

    private:
        Command m_command;
        CommandGate& m_gate;
    };

    bool CommandRunning() const { return m_commands > 0; }
    bool TransferRunning() const { return m_transfers > 0; }

Q_SIGNALS:
    // A transfer began (true) or the last one ended (false).
    void transferRunningChanged(bool running);

private:
    std::function<void()> m_stopTimer;
    std::function<void()> m_armTimer;
    int m_commands = 0;
    int m_transfers = 0;
};
