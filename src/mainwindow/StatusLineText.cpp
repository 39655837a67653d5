/*
 * Builds one status-bar line from a report; for example, code 42 with "Ready" gives "00042:
 * Ready".
 */
#include "mainwindow/StatusLineText.h"

QString StatusLineText(const MailStatusReport& report)
{
    if (!report.Shown())
        return {};
    const QString text = report.ShownWhole() ? report.information : report.information.left(64);
    QString line = QStringLiteral("%1: %2").arg(report.code, 5, 10, QLatin1Char('0')).arg(text);
    line.remove(QStringLiteral("\r\n"));
    line.remove(QLatin1Char('\n'));
    return line;
}
