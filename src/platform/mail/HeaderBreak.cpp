/*
 * Scans a message head line by line for the first line that is not a header field, not a folded
 * continuation, and not a "From " line at the very start. It returns that line's offset, or -1
 * when an empty line ends the head first.
 */
#include "platform/mail/HeaderBreak.h"

namespace {

bool isFieldNameCharacter(char c)
{
    // Printable ASCII other than the colon; the space is excluded.
    return c > ' ' && c < 127 && c != ':';
}

// "Name: value", with blanks allowed between the name and its colon.
bool isHeaderField(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && isFieldNameCharacter(line[i]))
        ++i;
    if (i == 0)
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == ':';
}

} // namespace

qsizetype MissingHeaderEnd(QByteArrayView head, bool wholeMessage)
{
    qsizetype start = 0;
    while (start < head.size()) {
        const qsizetype newline = head.indexOf('\n', start);
        // Unless the head is the whole message, a last line without its newline may be incomplete,
        // so no offset is given.
        if (newline < 0 && !wholeMessage)
            return -1;
        const qsizetype end = newline < 0 ? head.size() : newline;
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            return -1;
        const bool continuation = start > 0 && (line[0] == ' ' || line[0] == '\t');
        const bool mailboxSeparator = start == 0 && line.startsWith("From ");
        if (!continuation && !mailboxSeparator && !isHeaderField(line))
            return start;
        start = end + 1;
    }
    return -1;
}
