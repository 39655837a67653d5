#include "platform/mail/MailText.h"

QString RemoveControlCharacters(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t')
            result.append(QLatin1Char(' '));
        else if (u >= 0x20 && !(u >= 0x7f && u <= 0x9f))
            result.append(c);
    }
    return result;
}

QString UnixLineEnds(const QString& text)
{
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}
