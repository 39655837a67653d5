/*
 * Finds RFC 2047 encoded words with a regular expression, groups words apart only by blanks into
 * runs, and replaces each run by a single UTF-8 base64 word. decodeRun turns a run into text: Q
 * payloads go through decodeQ, base64 payloads are gathered until they fill whole groups of four,
 * and the bytes of one charset go to gmime::decodeText together. JoinEncodedWords copies the text
 * between runs unchanged and drops the blanks inside a run.
 */
#include "platform/mail/EncodedWords.h"

#include "platform/mail/GMimeSupport.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace {

struct Word
{
    QByteArray charset;
    bool base64 = false;
    QByteArray payload;
};

const QRegularExpression& wordPattern()
{
    // Charset and payload may hold neither '?' nor whitespace; the encoding is the single letter B
    // or Q, in either case.
    static const QRegularExpression pattern(QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="));
    return pattern;
}

QByteArray decodeQ(const QByteArray& payload)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < payload.size(); ++i) {
        const char c = payload.at(i);
        // '_' stands for a space; '=' followed by two hex digits is that byte, and any other '='
        // is kept as it is.
        if (c == '_') {
            bytes.append(' ');
        } else if (c == '=' && i + 2 < payload.size() && std::isxdigit(static_cast<unsigned char>(payload.at(i + 1))) &&
                   std::isxdigit(static_cast<unsigned char>(payload.at(i + 2)))) {
            bytes.append(static_cast<char>(payload.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return bytes;
}

// The text of a run of adjacent words. Bytes of words in one charset are joined before
// they are converted; base64 text that ends short of a full group of four goes on in the
// next base64 word of that charset.
QString decodeRun(const QList<Word>& run)
{
    QString text;
    QByteArray charset;
    QByteArray bytes;
    QByteArray pendingBase64;
    const auto flushBase64 = [&] {
        bytes += QByteArray::fromBase64(pendingBase64);
        pendingBase64.clear();
    };
    const auto flushCharset = [&] {
        flushBase64();
        if (!bytes.isEmpty())
            text += gmime::decodeText(bytes, charset.constData());
        bytes.clear();
    };
    for (const Word& word : run) {
        if (word.charset.compare(charset, Qt::CaseInsensitive) != 0) {
            flushCharset();
            charset = word.charset;
        }
        if (!word.base64) {
            flushBase64();
            bytes += decodeQ(word.payload);
            continue;
        }
        pendingBase64 += word.payload;
        // A padded payload or one of whole groups is decoded now; otherwise it waits for the next
        // base64 word, so a word of 6 characters and one of 2 decode together as 8.
        if (pendingBase64.size() % 4 == 0 || pendingBase64.contains('='))
            flushBase64();
    }
    flushCharset();
    return text;
}

QByteArray encodedWord(const QString& text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

bool onlyBlanks(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

QByteArray JoinEncodedWords(const QByteArray& rawValue)
{
    QByteArray unfolded = rawValue;
    unfolded.replace("\r\n", "\n").replace('\r', '\n');
    unfolded.replace("\n", "");
    // Without the start of an encoded word there is nothing to join.
    if (!unfolded.contains("=?"))
        return unfolded;
    // Latin-1 maps each byte to one character, so match offsets in value are byte offsets in
    // unfolded.
    const QString value = QString::fromLatin1(unfolded);

    QByteArray result;
    QList<Word> run;
    qsizetype position = 0;
    const auto endRun = [&] {
        if (!run.isEmpty())
            result += encodedWord(decodeRun(run));
        run.clear();
    };
    QRegularExpressionMatchIterator matches = wordPattern().globalMatch(value);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QByteArray between = unfolded.mid(position, match.capturedStart() - position);
        // Between two words of a run only blanks occur, and they are dropped; any other text, or
        // the text before the first word of a run, closes the current run and is copied.
        if (run.isEmpty() || !onlyBlanks(between)) {
            endRun();
            result += between;
        }
        // RFC 2231 adds a language after an asterisk: "UTF-8*en".
        const QByteArray charset = match.captured(1).section(QLatin1Char('*'), 0, 0).toLatin1();
        // For example "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=" becomes one run, and the blank
        // between the words is skipped, giving a single UTF-8 word for "ab".
        run.append(Word{charset, match.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0,
                        match.captured(3).toLatin1()});
        position = match.capturedEnd();
    }
    endRun();
    result += unfolded.mid(position);
    return result;
}
