/*
 * Turns a byte count into fixed-width size text: below 1024 as bytes in seven columns, below 10 MB
 * as kilobytes, otherwise as megabytes, five columns plus the unit; a string value passes through.
 */
#include "common/FileSizeString.h"

namespace {

// A whole number right-aligned in width characters; asterisks when it does not fit.
QString rightAligned(qint64 number, int width)
{
    const QString digits = QString::number(number);
    if (digits.size() > width)
        return QString(width, QLatin1Char('*'));
    return digits.rightJustified(width, QLatin1Char(' '));
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = 1024 * 1024;
    if (bytes < kilo)
        return rightAligned(bytes, 7);
    // Division truncates: 5000000 bytes gives 4882, shown " 4882KB".
    if (bytes < 10 * mega)
        return rightAligned(bytes / kilo, 5) + QLatin1String("KB");
    return rightAligned(bytes / mega, 5) + QLatin1String("MB");
}

} // namespace

QString FileSizeString(const QVariant& size, bool trim)
{
    const QString text = size.typeId() == QMetaType::QString ? size.toString() : sizeText(size.toLongLong());
    return trim ? text.trimmed() : text;
}
