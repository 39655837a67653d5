/*
 * Doubles each dot that opens a line; m_atLineStart carries over between pieces, so a dot after a
 * piece ending in LF still counts.
 */
#include "platform/mail/DotStuffer.h"

QByteArray DotStuffer::stuff(const QByteArray& piece)
{
    QByteArray out;
    out.reserve(piece.size() + piece.size() / 64 + 1);
    for (const char c : piece) {
        if (m_atLineStart && c == '.')
            out += '.';
        out += c;
        // Only LF ends a line here; a lone CR does not.
        m_atLineStart = c == '\n';
    }
    return out;
}

QByteArray DotStuffer::end() const
{
    return m_atLineStart ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n");
}
