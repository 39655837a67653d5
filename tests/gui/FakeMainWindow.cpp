/*
 * Records each command a message window sends to the fake main window as text in calls, named
 * after the main window's slot. On close, it ends every EndableWindow listed in the OpenWindows
 * registry before the base close handling runs.
 */
#include "FakeMainWindow.h"

#include "common/Container.h"
#include "common/EndableWindow.h"

#include <QCloseEvent>

void FakeMainWindow::AnswerMessage(Answer answer, qint64 recNo)
{
    // Indexed by int(answer), so this list must stay in the same order as the Answer enum.
    static const char* const names[] = {"MailReply", "MailReplyAll", "MailForward", "MailNewFrom"};
    calls << QStringLiteral("%1(%2)").arg(QLatin1String(names[int(answer)])).arg(recNo);
    if (onCommand)
        onCommand();
}

bool FakeMainWindow::ReadNextMessage(qint64 recNo)
{
    calls << QStringLiteral("MailReadNext(%1)").arg(recNo);
    return false;
}

bool FakeMainWindow::ReadPreviousMessage(qint64 recNo)
{
    calls << QStringLiteral("MailReadPrevious(%1)").arg(recNo);
    return false;
}

void FakeMainWindow::closeEvent(QCloseEvent* event)
{
    // The loop walks a local list, so changes the registry sees while windows end do not disturb
    // it.
    const QList<QObject*> windows = OpenWindows->Elements();
    for (QObject* window : windows)
        if (auto* endable = dynamic_cast<EndableWindow*>(window))
            endable->EndWindow();
    QWidget::closeEvent(event);
}

bool CloseRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        closed << watched->objectName();
    return QObject::eventFilter(watched, event);
}
