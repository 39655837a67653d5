/*
 * Builds RFC 2231 continuation parameters. The UTF-8 value is percent-encoded one character at a
 * time and packed into segments, the first starting with the charset prefix, so that no escape or
 * multibyte character is split.
 */
#include "platform/mail/ExtendedParameter.h"

#include <QList>

namespace {

constexpr qsizetype kSegmentLength = 60;

// attribute-char of RFC 2231: a token character other than "*", "'" and "%".
bool isAttributeChar(unsigned char c)
{
    static const QByteArray specials = "!#$&+-.^_`|~";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || specials.contains(char(c));
}

// The length of the UTF-8 sequence that starts with lead (1 for a byte that starts none).
qsizetype sequenceLength(unsigned char lead)
{
    // Lead bytes F0 to F7 start four bytes, E0 to EF three, and C0 to DF two; continuation bytes
    // and F8 to FF count as one.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

QByteArray percentEncoded(const QByteArray& bytes)
{
    QByteArray text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (isAttributeChar(c))
            text += byte;
        else
            text += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return text;
}

} // namespace

QByteArray ExtendedParameter(const QByteArray& name, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QList<QByteArray> segments{"utf-8''"};
    for (qsizetype at = 0; at < utf8.size();) {
        // The min keeps a sequence that is cut short at the end of the value inside the array.
        const qsizetype length = std::min(sequenceLength(static_cast<unsigned char>(utf8.at(at))), utf8.size() - at);
        const QByteArray character = percentEncoded(utf8.mid(at, length));
        // An empty value yields only "name*0*=utf-8''".
        if (segments.last().size() + character.size() > kSegmentLength)
            segments.append(QByteArray());
        segments.last() += character;
        at += length;
    }
    QByteArray text;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            text += ";\n\t";
        text += name + '*' + QByteArray::number(i) + "*=" + segments.at(i);
    }
    return text;
}
