#pragma once

#include "platform/Export.h"

#include <QHash>
#include <QString>

#include <functional>

class QAction;
class QMainWindow;
class QToolBar;
class QTreeView;

// The main window's tool bar ("MainToolBar") and its keys. Each button carries its command
// id as QAction::data() and runs it through run; the window-wide keys Ctrl+N, Ctrl+R,
// Ctrl+Shift+R, Ctrl+L and F5 work while the button they belong to is enabled, and the tips
// name them. Which buttons a folder and a running transfer allow is set here too.
class ORVEX_EXPORT MainToolBar
{
public:
    MainToolBar(QMainWindow& window, std::function<void(int command)> run);

    // In the message list, Enter runs read and Delete runs remove, as a double click and the
    // Delete button do.
    static void AddListKeys(QTreeView& list, std::function<void()> read, std::function<void()> remove);
    // Enables Reply, Forward, Empty and Delete as the folder of that caption allows.
    void AllowForFolder(const QString& folderCaption);
    // Buttons that start transfers or change messages are off while a transfer runs.
    void HoldDuringTransfer(bool running);

private:
    void AddKeys(QMainWindow& window);
    void Enable(int command, bool enabled);

    QToolBar* m_bar = nullptr;
    QHash<int, QAction*> m_buttons;
    std::function<void(int)> m_run;
};
