#pragma once

#include "common/MainWindowCommands.h"
#include "platform/Export.h"

#include <QPointer>
#include <QWidget>

// A window's way to the main window's commands that does not outlive the main window: once
// the main window is destroyed it answers null.
class ORVEX_EXPORT MainWindowPointer
{
public:
    MainWindowPointer() = default;
    explicit MainWindowPointer(MainWindowCommands* commands);

    // The commands; null when none were given or the main window is gone.
    MainWindowCommands* get() const { return m_window ? m_commands : nullptr; }
    MainWindowCommands* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    MainWindowCommands* m_commands = nullptr;
    QPointer<QWidget> m_window;
};
