/*
 * Turns a header value into display text: without encoded words, each CR, LF and tab becomes its
 * own blank; otherwise adjacent encoded words are joined and GMime decodes them; control
 * characters are removed either way.
 */
#include "platform/mail/HeaderValueText.h"

#include "platform/mail/EncodedWords.h"
#include "platform/mail/GMimeSupport.h"
#include "platform/mail/MailText.h"

QString HeaderValueText(const QString& value)
{
    if (!value.contains(QLatin1String("=?"))) {
        QString unfolded = value;
        for (const QChar blank : {QLatin1Char('\r'), QLatin1Char('\n'), QLatin1Char('\t')})
            unfolded.replace(blank, QLatin1Char(' '));
        return RemoveControlCharacters(unfolded);
    }
    gmime::ensureInitialised();
    const QByteArray joined = JoinEncodedWords(value.toUtf8());
    gmime::Chars decoded(g_mime_utils_header_decode_text(gmime::parserOptions(), joined.constData()));
    return RemoveControlCharacters(gmime::text(decoded.get()));
}
