#include "platform/mail/PartText.h"

#include <QByteArray>

#include <cerrno>
#include <functional>

namespace {

constexpr qsizetype kPiece = 64 * 1024;

using PieceReader = std::function<bool(const char* data, qsizetype size)>;

GMimeStream* contentStream(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    return content ? g_mime_data_wrapper_get_stream(content) : nullptr;
}

// Hands the part's content, its transfer encoding undone, to take piece by piece; false as
// soon as take refuses a piece.
bool readDecoded(GMimePart* part, const PieceReader& take)
{
    GMimeStream* source = contentStream(part);
    if (!source)
        return true;
    g_mime_stream_reset(source);
    gmime::Ptr<GMimeStream> decoded(g_mime_stream_filter_new(source));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(g_mime_part_get_content(part));
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        gmime::Ptr<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), decoder.get());
    }
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (;;) {
        const gssize read = g_mime_stream_read(decoded.get(), piece.data(), static_cast<size_t>(piece.size()));
        if (read <= 0)
            return true;
        if (!take(piece.constData(), read))
            return false;
    }
}

// Appends the content read as UTF-8; false when it is not valid UTF-8 as g_utf8_validate
// sees it (a NUL byte included). A sequence split between two pieces waits for the next.
bool readUtf8(GMimePart* part, QString* text)
{
    QByteArray carry;
    const bool read = readDecoded(part, [&](const char* data, qsizetype size) {
        const QByteArray joined =
            carry.isEmpty() ? QByteArray::fromRawData(data, size) : carry + QByteArray(data, size);
        const char* valid = nullptr;
        g_utf8_validate(joined.constData(), joined.size(), &valid);
        const qsizetype complete = valid - joined.constData();
        const qsizetype rest = joined.size() - complete;
        if (rest > 0 && (rest > 3 || *valid == '\0' || g_utf8_get_char_validated(valid, rest) != gunichar(-2)))
            return false;
        text->append(QString::fromUtf8(joined.constData(), complete));
        carry = QByteArray(valid, rest);
        return true;
    });
    return read && carry.isEmpty();
}

// Appends the content converted from charset by iconv, as g_convert would convert it whole;
// false when iconv knows no such charset or the content does not fit it.
bool readConverted(GMimePart* part, const char* charset, QString* text)
{
    const GIConv converter = g_iconv_open("UTF-8", charset);
    if (converter == reinterpret_cast<GIConv>(-1))
        return false;
    QByteArray out(4 * kPiece, Qt::Uninitialized);
    // Converts what in holds (all of it, or up to an incomplete sequence at its end); null
    // in ends the conversion. The errno of a failure, else 0.
    const auto convert = [&](char** in, gsize* left) {
        for (;;) {
            char* next = out.data();
            gsize room = static_cast<gsize>(out.size());
            const gsize result = g_iconv(converter, in, left, &next, &room);
            const int error = result == static_cast<gsize>(-1) ? errno : 0;
            text->append(QString::fromUtf8(out.constData(), next - out.constData()));
            if (error != E2BIG)
                return error;
        }
    };
    QByteArray carry;
    bool read = readDecoded(part, [&](const char* data, qsizetype size) {
        QByteArray input = carry + QByteArray::fromRawData(data, size);
        char* in = input.data();
        gsize left = static_cast<gsize>(input.size());
        const int error = convert(&in, &left);
        if (error != 0 && error != EINVAL)
            return false;
        carry = QByteArray(in, static_cast<qsizetype>(left));
        return true;
    });
    read = read && carry.isEmpty() && convert(nullptr, nullptr) == 0;
    g_iconv_close(converter);
    return read;
}

void readLatin1(GMimePart* part, QString* text)
{
    // Every byte is a Latin-1 character: no piece is refused.
    static_cast<void>(readDecoded(part, [text](const char* data, qsizetype size) {
        text->append(QString::fromLatin1(data, size));
        return true;
    }));
}

void readWindows1252(GMimePart* part, QString* text)
{
    if (readConverted(part, "WINDOWS-1252", text))
        return;
    text->resize(0);
    readLatin1(part, text);
}

bool isUtf8(const char* charset)
{
    return g_ascii_strcasecmp(charset, "UTF-8") == 0 || g_ascii_strcasecmp(charset, "us-ascii") == 0 ||
           g_ascii_strcasecmp(charset, "ASCII") == 0;
}

// A new attempt: the text read so far goes, its room stays.
QString* again(QString* text)
{
    text->resize(0);
    return text;
}

// CRLF and lone CR become LF and NUL characters go, in place: the text only shrinks.
void settle(QString* text)
{
    QChar* const start = text->data();
    QChar* out = start;
    const QChar* const end = start + text->size();
    for (const QChar* in = start; in != end; ++in) {
        if (in->isNull())
            continue;
        if (*in != QLatin1Char('\r')) {
            *out++ = *in;
            continue;
        }
        *out++ = QLatin1Char('\n');
        if (in + 1 != end && in[1] == QLatin1Char('\n'))
            ++in;
    }
    text->resize(out - start);
    text->squeeze();
}

} // namespace

// The content's encoded size bounds its decoded size, and each byte gives at most one
// UTF-16 unit: the text is reserved once and never moves while it grows.
QString PartText(GMimePart* part)
{
    QString text;
    GMimeStream* source = contentStream(part);
    const gint64 encoded = source ? g_mime_stream_length(source) : -1;
    if (encoded > 0)
        text.reserve(static_cast<qsizetype>(encoded));
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    const char* name = charset && *charset ? g_mime_charset_iconv_name(charset) : nullptr;
    const bool read = name && !isUtf8(name) ? readConverted(part, name, &text) || readUtf8(part, again(&text))
                                            : readUtf8(part, &text);
    if (!read)
        readWindows1252(part, again(&text));
    settle(&text);
    return text;
}
