/*
 * Hands each TransferOwner call on to the same-named method of the main window, which must outlive
 * this object.
 */
#include "mainwindow/MainWindowTransferOwner.h"

#include "mainwindow/EmailWindowMain.h"

QWidget* MainWindowTransferOwner::OwnerWindow()
{
    return &m_window;
}

void MainWindowTransferOwner::FillListView()
{
    m_window.FillListView();
}

QString MainWindowTransferOwner::Mailbox() const
{
    return m_window.Mailbox();
}

void MainWindowTransferOwner::KillTheTimer()
{
    m_window.KillTheTimer();
}

void MainWindowTransferOwner::SetMyTimer()
{
    m_window.SetMyTimer();
}
