#include "mainwindow/StatusLineText.h"

QString StatusLineText(int code, const QString& information)
{
    if (code == 30 || code == 31 || code == 40 || code == 41)
        return {};
    const QString text = code > 10000 ? information : information.left(64);
    QString line = QStringLiteral("%1: %2").arg(code, 5, 10, QLatin1Char('0')).arg(text);
    line.remove(QStringLiteral("\r\n"));
    line.remove(QLatin1Char('\n'));
    return line;
}
