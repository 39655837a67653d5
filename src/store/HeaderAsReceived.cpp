/*
 * Removes the first line of a header text when it is a "X-UIDL: " trace line whose trimmed value
 * has the ID, blank, parenthesised tag shape; any other header comes back unchanged.
 */
#include "store/HeaderAsReceived.h"

namespace {

const QString kTraceField = QStringLiteral("X-UIDL: ");

// "<unique ID> (<tag>)": an ID without blanks, one blank, a tag in parentheses.
bool IsTraceValue(const QString& value)
{
    // For "A1 (x)" the blank is at 2, the size 6 exceeds 4, "(" follows the blank and "(x)" holds
    // no blank, so it counts as a trace value.
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    return blank > 0 && value.size() > blank + 2 && value.at(blank + 1) == QLatin1Char('(') &&
           value.endsWith(QLatin1Char(')')) && !value.mid(blank + 1).contains(QLatin1Char(' '));
}

} // namespace

QString HeaderAsReceived(const QString& header)
{
    if (!header.startsWith(kTraceField))
        return header;
    const qsizetype end = header.indexOf(QLatin1Char('\n'));
    const QString value = header.mid(kTraceField.size(), end < 0 ? -1 : end - kTraceField.size()).trimmed();
    if (!IsTraceValue(value))
        return header;
    // A header that is nothing but the trace line, with no line end, gives an empty text.
    return end < 0 ? QString() : header.mid(end + 1);
}
