/*
 * Keeps window sizes as text under the default subkey.
 */
#include "settings/WindowSize.h"

#include "settings/RegSetup.h"

#include <QStringList>

QSize StoredWindowSize(const QString& valueName)
{
    const QStringList parts = RegSetup().QueryString(valueName).split(QLatin1Char(','));
    if (parts.size() != 2)
        return {};
    bool wide = false;
    bool high = false;
    const QSize size(parts.at(0).toInt(&wide), parts.at(1).toInt(&high));
    // "800,600" gives 800 by 600; "800,x", "800" or "0,600" give an invalid QSize, the last
    // because an empty size is refused.
    return wide && high && !size.isEmpty() ? size : QSize();
}

bool StoreWindowSize(const QString& valueName, const QSize& size)
{
    return RegSetup().SetString(valueName, QStringLiteral("%1,%2").arg(size.width()).arg(size.height()));
}
