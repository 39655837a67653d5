/*
 * Two cleaners for sender or server text: one drops control characters, the other rewrites line
 * ends as LF in one pass.
 */
#include "platform/mail/MailText.h"

#include <algorithm>

QString RemoveControlCharacters(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Tab is tested first because it is itself a C0 character and would otherwise be dropped.
        if (u == u'\t')
            result.append(QLatin1Char(' '));
        else if (u >= 0x20 && !(u >= 0x7f && u <= 0x9f))
            result.append(c);
    }
    return result;
}

// One pass over the text; a text without CR is returned as it is, without a copy.
QString UnixLineEnds(const QString& text)
{
    const qsizetype first = text.indexOf(QLatin1Char('\r'));
    if (first < 0)
        return text;
    // The output can only shrink, because CRLF writes one LF, so the input's size suffices;
    // truncate keeps what was written, e.g. "a\r\nb" gives 3 characters.
    QString result(text.size(), Qt::Uninitialized);
    const QChar* in = text.constData();
    const QChar* const end = in + text.size();
    QChar* out = std::copy(in, in + first, result.data());
    for (in += first; in != end; ++in) {
        if (*in != QLatin1Char('\r')) {
            *out++ = *in;
            continue;
        }
        *out++ = QLatin1Char('\n');
        if (in + 1 != end && in[1] == QLatin1Char('\n'))
            ++in;
    }
    result.truncate(out - result.constData());
    return result;
}
