#include "platform/mail/PartText.h"

#include "platform/mail/PartDecoder.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Hands the part's content, its transfer encoding undone, to take piece by piece; false as
// soon as take refuses a piece. complete as PartDecoder::Complete says once all is read.
template <class Take> bool readDecoded(GMimePart* part, bool* complete, Take take)
{
    PartDecoder decoder(part);
    for (QByteArrayView piece = decoder.Next(); !piece.isEmpty(); piece = decoder.Next())
        if (!take(piece))
            return false;
    *complete = decoder.Complete();
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; p != end; ++p)
        if (static_cast<unsigned char>(*p) & 0x80)
            return false;
    return true;
}

// Line ends as text: CRLF and lone CR become LF. A CR at the end of one piece is held in
// afterCr, so that an LF that starts the next piece is dropped.
class LineEnds
{
public:
    // Copies ASCII bytes to out as characters, line ends settled; the end of what was written.
    // out has room for in.size() characters.
    QChar* widen(QByteArrayView in, QChar* out)
    {
        const char* p = in.data();
        const char* const end = p + in.size();
        if (m_afterCr && p != end && *p == '\n')
            ++p;
        m_afterCr = false;
#if defined(__SSE2__)
        // Sixteen bytes at a time; up to a CR they are stored as they are, whatever follows
        // it is written over. out never runs ahead of p, so the sixteen characters fit.
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            const int crs = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr));
            if (crs == 0) {
                p += 16;
                out += 16;
                continue;
            }
            const int before = __builtin_ctz(static_cast<unsigned>(crs));
            p += before;
            out += before;
            out = lineEnd(&p, end, out);
        }
#endif
        while (p != end) {
            if (*p == '\r') {
                out = lineEnd(&p, end, out);
                continue;
            }
            *out++ = QChar(static_cast<char16_t>(static_cast<unsigned char>(*p)));
            ++p;
        }
        return out;
    }

    // Settles the line ends of the characters from begin to end in place; the new end.
    QChar* settle(QChar* begin, QChar* end)
    {
        QChar* out = begin;
        const QChar* in = begin;
        if (m_afterCr && in != end && *in == QLatin1Char('\n'))
            ++in;
        m_afterCr = false;
        for (; in != end; ++in) {
            if (*in != QLatin1Char('\r')) {
                *out++ = *in;
                continue;
            }
            *out++ = QLatin1Char('\n');
            if (in + 1 == end)
                m_afterCr = true;
            else if (in[1] == QLatin1Char('\n'))
                ++in;
        }
        return out;
    }

private:
    // The CR at *p as LF, with the LF after it; a CR that ends the piece waits for the next.
    QChar* lineEnd(const char** p, const char* end, QChar* out)
    {
        *out++ = QLatin1Char('\n');
        ++*p;
        if (*p == end)
            m_afterCr = true;
        else if (**p == '\n')
            ++*p;
        return out;
    }

    bool m_afterCr = false;
};

// Room for count more characters at the end of text; where they go.
QChar* grow(QString* text, qsizetype count)
{
    const qsizetype at = text->size();
    text->resize(at + count);
    return text->data() + at;
}

// Appends the content read as UTF-8, line ends settled; false when it is not valid UTF-8 as
// g_utf8_validate sees it (a NUL byte included). A sequence split between two pieces waits
// for the next.
bool readUtf8(GMimePart* part, QString* text, bool* complete)
{
    LineEnds lineEnds;
    // Each piece is decoded whole: no state between them, and a byte order mark stays where
    // it stands.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QByteArray carry;
    QByteArray joined;
    const bool read = readDecoded(part, complete, [&](QByteArrayView piece) {
        if (std::memchr(piece.data(), '\0', static_cast<size_t>(piece.size())))
            return false;
        if (carry.isEmpty() && isAscii(piece)) {
            QChar* const start = grow(text, piece.size());
            text->resize(lineEnds.widen(piece, start) - text->constData());
            return true;
        }
        joined = carry;
        joined.append(piece);
        const char* valid = nullptr;
        g_utf8_validate(joined.constData(), joined.size(), &valid);
        const qsizetype whole = valid - joined.constData();
        const qsizetype rest = joined.size() - whole;
        if (rest > 0 && (rest > 3 || g_utf8_get_char_validated(valid, rest) != gunichar(-2)))
            return false;
        QChar* const start = grow(text, utf8.requiredSpace(whole));
        QChar* const end = utf8.appendToBuffer(start, QByteArrayView(joined.constData(), whole));
        text->resize(lineEnds.settle(start, end) - text->constData());
        carry = QByteArray(valid, rest);
        return true;
    });
    // A byte order mark is no part of the text, but where it starts it.
    if (text->startsWith(QChar(0xfeff)))
        text->remove(0, 1);
    return read && carry.isEmpty();
}

// Appends the content converted from charset by iconv, as g_convert would convert it whole;
// false when iconv knows no such charset or the content does not fit it.
bool readConverted(GMimePart* part, const char* charset, QString* text, bool* complete)
{
    const GIConv converter = g_iconv_open("UTF-8", charset);
    if (converter == reinterpret_cast<GIConv>(-1))
        return false;
    QByteArray out(256 * 1024, Qt::Uninitialized);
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
    bool read = readDecoded(part, complete, [&](QByteArrayView piece) {
        QByteArray input = carry + QByteArray::fromRawData(piece.data(), piece.size());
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

void readLatin1(GMimePart* part, QString* text, bool* complete)
{
    // Every byte is a Latin-1 character: no piece is refused.
    static_cast<void>(readDecoded(part, complete, [text](QByteArrayView piece) {
        text->append(QLatin1StringView(piece.data(), piece.size()));
        return true;
    }));
}

void readWindows1252(GMimePart* part, QString* text, bool* complete)
{
    if (readConverted(part, "WINDOWS-1252", text, complete))
        return;
    text->resize(0);
    readLatin1(part, text, complete);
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
}

// Gives back the room the text does not use, unless that is little: giving it back copies
// the text.
void trim(QString* text)
{
    if (text->capacity() - text->size() > text->size() / 16)
        text->squeeze();
}

} // namespace

// The content's encoded size bounds its decoded size, and each byte gives at most one
// UTF-16 unit: the text is reserved once and never moves while it grows.
QString PartText(GMimePart* part, bool* complete)
{
    bool whole = true;
    QString text;
    const qint64 encoded = PartDecoder::EncodedSize(part);
    if (encoded > 0)
        text.reserve(static_cast<qsizetype>(encoded));
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    const char* name = charset && *charset ? g_mime_charset_iconv_name(charset) : nullptr;
    // The UTF-8 reading settles the line ends itself.
    bool settled = false;
    if (!name || isUtf8(name) || !readConverted(part, name, &text, &whole)) {
        settled = readUtf8(part, again(&text), &whole);
        if (!settled)
            readWindows1252(part, again(&text), &whole);
    }
    if (!settled)
        settle(&text);
    trim(&text);
    if (complete)
        *complete = whole;
    return text;
}
