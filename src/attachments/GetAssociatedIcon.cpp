#include "attachments/GetAssociatedIcon.h"

#include "platform/gui/Prompter.h"

#include <QPixmap>

QIcon GetAssociatedIcon(const QString& fileName, bool large)
{
    const QIcon icon = Prompter::instance().fileTypeIcon(fileName);
    if (icon.isNull())
        return {};
    const QSize side = large ? QSize(32, 32) : QSize(16, 16);
    QPixmap pixmap = icon.pixmap(side);
    // An icon that comes in smaller sizes only is scaled up to the size asked for.
    if (pixmap.deviceIndependentSize().toSize() != side)
        pixmap = pixmap.scaled(side * pixmap.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QIcon(pixmap);
}
