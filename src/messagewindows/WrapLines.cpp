/*
 * Splits text at any line end, expands each line's tabs, and wraps it greedily, adding every piece
 * in order to one list.
 */
#include "messagewindows/WrapLines.h"

#include <QRegularExpression>

namespace {

QString ExpandTabs(const QString& line, int tabWidth)
{
    QString out;
    for (const QChar c : line) {
        if (c == u'\t')
            out += QString(tabWidth - out.size() % tabWidth, u' ');
        else
            out += c;
    }
    return out;
}

void WrapOne(QString line, int width, QStringList* out)
{
    while (line.size() > width) {
        // The search runs backwards from index width; when there is no blank, or only one at the
        // start, the line is cut hard at width. With width 5, "abc defgh" gives "abc" and then
        // "defgh".
        qsizetype cut = line.lastIndexOf(u' ', width);
        if (cut <= 0)
            cut = width;
        out->append(line.left(cut));
        line = line.mid(cut);
        qsizetype blanks = 0;
        while (blanks < line.size() && line.at(blanks) == u' ')
            ++blanks;
        line.remove(0, blanks);
    }
    out->append(line);
}

} // namespace

QStringList WrapLines(const QString& text, int width, int tabWidth)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    for (const QString& line : text.split(lineEnd))
        WrapOne(ExpandTabs(line, tabWidth), width, &lines);
    return lines;
}
