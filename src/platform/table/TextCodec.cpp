/*
 * Converts table text between bytes and QString, either as UTF-8 or as Windows-1252, with the mode
 * fixed at construction. Decoding tries an all-ASCII fast path first. In UTF-8 mode it falls back
 * to Windows-1252 for the whole text when the bytes are not valid UTF-8. Encoding gives UTF-8 or
 * exactly one byte per UTF-16 unit, and fit() and upper() then work in place on the fixed-width
 * byte fields.
 */
#include "platform/table/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstring>

namespace {

// Windows-1252 bytes 0x80-0x9F; the five undefined bytes map to the C1 controls.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decode1252(const char* data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // Bytes below 0x80 and from 0xA0 up equal their code points, so only 0x80-0x9F go through
        // the table.
        out[i] = byte >= 0x80 && byte < 0xA0 ? QChar(kHigh1252[byte - 0x80]) : QChar(byte);
    }
    return text;
}

char encode1252(char16_t c)
{
    // Code points that Windows-1252 shares with Latin-1 are written as their own byte value.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // A linear search of the 32 entries. Because the C1 controls are in the table, the five
    // undefined bytes survive a round trip: U+0081 is found at index 1 and encodes back to 0x81.
    for (std::size_t i = 0; i < kHigh1252.size(); ++i) {
        if (kHigh1252[i] == c)
            return static_cast<char>(0x80 + i);
    }
    // Anything else, including each half of a surrogate pair, becomes one '?', so the output keeps
    // one byte per unit.
    return '?';
}

// Eight bytes at a time: field values are mostly plain ASCII text.
bool isAscii(const char* data, qsizetype size)
{
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word = 0;
        // memcpy avoids an unaligned read, and the mask tests the high bit of all eight bytes at
        // once. With size 13, one word covers bytes 0-7 and the tail loop checks bytes 8-12.
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080u)
            return false;
    }
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString TextCodec::decode(const char* data, qsizetype size) const
{
    // ASCII reads the same in both character sets, so Latin-1 conversion serves either mode.
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    if (m_utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(data, size));
        // On any invalid sequence the UTF-8 result is discarded, and the whole text is reread as
        // Windows-1252.
        if (!decoder.hasError())
            return text;
    }
    return decode1252(data, size);
}

QByteArray TextCodec::encode(const QString& text) const
{
    if (m_utf8)
        return text.toUtf8();
    QByteArray bytes;
    encode(text, &bytes);
    return bytes;
}

void TextCodec::encode(QStringView piece, QByteArray* bytes) const
{
    bytes->resize(0);
    encodeAppending(piece, *bytes);
}

void TextCodec::encodeAppending(QStringView piece, QByteArray& bytes) const
{
    const qsizetype start = bytes.size();
    if (m_utf8) {
        // At most three bytes a character: a pair of surrogates takes four for two.
        bytes.resize(start + piece.size() * 3);
        QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        char* end = encoder.appendToBuffer(bytes.data() + start, piece);
        // The buffer was sized for the worst case, so it is cut back to where the encoder stopped.
        bytes.truncate(end - bytes.constData());
        return;
    }
    bytes.resize(start + piece.size());
    char* out = bytes.data() + start;
    for (qsizetype i = 0; i < piece.size(); ++i)
        out[i] = encode1252(piece.at(i).unicode());
}

void TextCodec::fit(const QByteArray& bytes, char* field, int width) const
{
    qsizetype length = bytes.size();
    // Example: 10 bytes into width 8, where byte 8 continues a character that starts at byte 6.
    // The length backs up to 6, and blanks fill bytes 6-7.
    if (length > width) {
        length = width;
        // Never leave half a UTF-8 sequence at the end.
        while (m_utf8 && length > 0 && (static_cast<unsigned char>(bytes.at(length)) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, bytes.constData(), static_cast<std::size_t>(length));
    std::memset(field + length, ' ', static_cast<std::size_t>(width - length));
}

void TextCodec::upper(char* data, int size) const
{
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // UTF-8 changes only ASCII letters, because any other byte may belong to a multi-byte
        // sequence.
        if (byte >= 'a' && byte <= 'z')
            data[i] = static_cast<char>(byte - 0x20);
        else if (m_utf8)
            continue;
        else if ((byte >= 0xE0 && byte <= 0xFE && byte != 0xF7))
            data[i] = static_cast<char>(byte - 0x20);
        else if (byte == 0x9A || byte == 0x9C || byte == 0x9E)
            data[i] = static_cast<char>(byte - 0x10);
        else if (byte == 0xFF)
            data[i] = static_cast<char>(0x9F);
    }
}
