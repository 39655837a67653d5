/*
 * Counts nested commands and transfers. The first Command to begin calls the stop callback, and
 * the last to end calls the arm callback. The first and last Transfer emit transferRunningChanged.
 */
#include "mainwindow/CommandGate.h"

CommandGate::CommandGate(std::function<void()> stopTimer, std::function<void()> armTimer, QObject* parent)
    : QObject(parent)
    , m_stopTimer(std::move(stopTimer))
    , m_armTimer(std::move(armTimer))
{
}

CommandGate::Command::Command(CommandGate& gate)
    : m_gate(gate)
{
    // Only the outer Command of a nest stops the timer.
    if (m_gate.m_commands++ == 0)
        m_gate.m_stopTimer();
}

CommandGate::Command::~Command()
{
    if (--m_gate.m_commands == 0)
        m_gate.m_armTimer();
}

// m_command is built before this body runs, so the timer is stopped before true is emitted. On
// destruction, false is emitted before the member Command ends and re-arms the timer.
CommandGate::Transfer::Transfer(CommandGate& gate)
    : m_command(gate)
    , m_gate(gate)
{
    if (m_gate.m_transfers++ == 0)
        Q_EMIT m_gate.transferRunningChanged(true);
}

CommandGate::Transfer::~Transfer()
{
    if (--m_gate.m_transfers == 0)
        Q_EMIT m_gate.transferRunningChanged(false);
}
