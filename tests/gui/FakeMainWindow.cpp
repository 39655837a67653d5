#include "FakeMainWindow.h"

#include "common/Container.h"

#include <QCloseEvent>
#include <QMetaObject>

void FakeMainWindow::closeEvent(QCloseEvent* event)
{
    const QList<QObject*> windows = OpenWindows->Elements();
    for (QObject* window : windows)
        QMetaObject::invokeMethod(window, "EndWindow");
    QWidget::closeEvent(event);
}

bool CloseRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        closed << watched->objectName();
    return QObject::eventFilter(watched, event);
}
