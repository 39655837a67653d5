/*
 * Turns plain text into a complete UTF-8 HTML page. A regular expression finds the links; the text
 * between two links is escaped run by run, and each link becomes an anchor.
 */
#include "platform/mail/PlainTextHtml.h"

#include "platform/mail/MailText.h"

#include <QRegularExpression>

namespace {

QString escapeRun(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    // Each pair of blanks becomes a blank and &nbsp;, which keeps a run visible yet breakable.
    // Four blanks become " &nbsp; &nbsp;", three become " &nbsp; ".
    escaped.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
    return escaped;
}

QString link(const QString& target)
{
    QString href = target;
    if (href.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
        href.prepend(QStringLiteral("http://"));
    else if (!href.contains(QStringLiteral(":")))
        href.prepend(QStringLiteral("mailto:"));
    return QStringLiteral("<a href=\"") + href.toHtmlEscaped() + QStringLiteral("\">") + target.toHtmlEscaped() +
           QStringLiteral("</a>");
}

} // namespace

QString PlainTextToHtml(const QString& text)
{
    static const QRegularExpression links(
        QStringLiteral(
            "(?:(?:https?|ftp)://|www\\.|mailto:)[^\\s<>\"]+|[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QString trailing = QStringLiteral(".,;:!?)]}'");
    const QString source = UnixLineEnds(text);
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n");
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = links.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < done)
            continue;
        QString target = match.captured();
        while (!target.isEmpty() && trailing.contains(target.back()))
            target.chop(1);
        html += escapeRun(source.mid(done, match.capturedStart() - done)) + link(target);
        done = match.capturedStart() + target.size();
    }
    html += escapeRun(source.mid(done));
    html += QStringLiteral("\n</body></html>\n");
    return html;
}
