/*
 * Decodes a leaf part's content piece by piece. The constructor sizes an input buffer from the
 * encoded length and an output buffer for the decoded result. Each call to Next reads one piece
 * from the part's stream and routes it by encoding. Unencoded pieces are returned straight from
 * m_in, uuencode goes through a GMime filter, and quoted-printable through GMime's stepping
 * decoder. Base64 goes through Base64Lines until it stops, then through GMime's decoder. In the
 * same pass, watch and m_decodedSize gather what Complete compares once the end is reached.
 */
#include "platform/mail/PartDecoder.h"

#include <algorithm>

namespace {

// The least piece read at a time, whatever the caller asks; a small part is read in one
// piece of its own size.
constexpr qsizetype kSmallestPiece = 4 * 1024;

// Marks the 64 base64 digits with 1 at compile time. The padding '=' and white space stay 0, so
// summing the entries counts digits only.
struct Base64Digits
{
    constexpr Base64Digits()
    {
        for (int c = 'A'; c <= 'Z'; ++c)
            is[c] = is[c + 'a' - 'A'] = 1;
        for (int c = '0'; c <= '9'; ++c)
            is[c] = 1;
        is[int('+')] = is[int('/')] = 1;
    }
    unsigned char is[256] = {};
};
constexpr Base64Digits kBase64Digits;

GMimeStream* contentStream(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    return content ? g_mime_data_wrapper_get_stream(content) : nullptr;
}

} // namespace

qint64 PartDecoder::EncodedSize(GMimePart* part)
{
    GMimeStream* source = contentStream(part);
    const gint64 length = source ? g_mime_stream_length(source) : -1;
    // Any negative length GMime reports becomes -1.
    return length >= 0 ? length : -1;
}

PartDecoder::PartDecoder(GMimePart* part, qsizetype piece)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    m_source = contentStream(part);
    // The reset makes reading start at the content's beginning. With no content, or a stream that
    // cannot be reset, m_source stays null and Next returns empty at once.
    if (!m_source || g_mime_stream_reset(m_source) != 0) {
        m_source = nullptr;
        return;
    }
    m_encoding = g_mime_data_wrapper_get_encoding(content);
    // Any other encoding (7bit, 8bit, binary, none) is passed through as it is read.
    m_decodes = m_encoding == GMIME_CONTENT_ENCODING_BASE64 || m_encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
                m_encoding == GMIME_CONTENT_ENCODING_UUENCODE;
    if (m_encoding == GMIME_CONTENT_ENCODING_UUENCODE)
        m_uudecode.reset(g_mime_filter_basic_new(m_encoding, FALSE));
    else if (m_decodes)
        g_mime_encoding_init_decode(&m_state, m_encoding);
    const qint64 encoded = EncodedSize(part);
    // Worked sizes: a piece of 1000 is raised to 4096. Encoded 2000 gives an m_in of 2001. Encoded
    // 100000, or an unknown size, with the default piece gives 65536.
    const qsizetype largest = std::max(piece, kSmallestPiece);
    // One byte more than the whole text, so that its end is seen in the first read.
    const qsizetype size = encoded >= 0 ? static_cast<qsizetype>(std::min<qint64>(encoded + 1, largest)) : largest;
    m_in.resize(size);
    // Room for GMime's bound plus Base64Lines' room is needed, because one base64 call writes the
    // plain-line output and GMime's output after it into m_out.
    if (m_decodes)
        m_out.resize(static_cast<qsizetype>(g_mime_encoding_outlen(&m_state, static_cast<size_t>(size))) +
                     Base64Lines::DecodedRoom(size));
}

QByteArrayView PartDecoder::Next()
{
    while (m_source && !m_ended) {
        const gssize got = g_mime_stream_read(m_source, m_in.data(), static_cast<size_t>(m_in.size()));
        // End of stream (0) and a read error (-1) both end the text; m_ended makes sure the
        // decoders are flushed only once.
        if (got <= 0) {
            m_ended = true;
            if (!m_decodes)
                break;
            if (m_uudecode) {
                const QByteArrayView last = uudecode(QByteArrayView(m_in.constData(), 0), true);
                if (!last.isEmpty())
                    return last;
                break;
            }
            qsizetype made = 0;
            // Finish writes the last plain lines. If it stops there, the bytes it held go to GMime
            // before the flush adds what GMime's state still keeps.
            if (m_encoding == GMIME_CONTENT_ENCODING_BASE64 && !m_lines.Stopped()) {
                QByteArray held;
                made = m_lines.Finish(m_out.data(), &held);
                if (m_lines.Stopped())
                    made += step(held, m_out.data() + made);
            }
            made += static_cast<qsizetype>(g_mime_encoding_flush(&m_state, m_in.constData(), 0, m_out.data() + made));
            m_decodedSize += made;
            if (made > 0)
                return {m_out.constData(), made};
            break;
        }
        const QByteArrayView encoded(m_in.constData(), got);
        if (!m_decodes) {
            m_decodedSize += got;
            return encoded;
        }
        if (m_uudecode) {
            const QByteArrayView decoded = uudecode(encoded, false);
            if (!decoded.isEmpty())
                return decoded;
            // A piece can give nothing, for example text before the begin line. Returning empty
            // would mean the end, so another piece is read instead.
            continue;
        }
        const qsizetype made =
            m_encoding == GMIME_CONTENT_ENCODING_BASE64 ? base64(encoded) : step(encoded, m_out.data());
        m_decodedSize += made;
        // A piece of only white space decodes to 0 bytes, so the loop reads on rather than signal
        // the end.
        if (made > 0)
            return {m_out.constData(), made};
    }
    return {};
}

qsizetype PartDecoder::step(QByteArrayView encoded, char* out)
{
    // Counting comes first, so that Complete sees every byte handed to GMime.
    watch(encoded);
    return static_cast<qsizetype>(
        g_mime_encoding_step(&m_state, encoded.data(), static_cast<size_t>(encoded.size()), out));
}

QByteArrayView PartDecoder::uudecode(QByteArrayView encoded, bool final)
{
    char* out = nullptr;
    size_t length = 0;
    size_t space = 0;
    const auto filter = final ? g_mime_filter_complete : g_mime_filter_filter;
    filter(m_uudecode.get(), const_cast<char*>(encoded.data()), static_cast<size_t>(encoded.size()), 0, &out, &length,
           &space);
    // The filter path is counted here, because Next adds nothing for uuencode.
    m_decodedSize += static_cast<qint64>(length);
    return {out, static_cast<qsizetype>(length)};
}

qsizetype PartDecoder::base64(QByteArrayView encoded)
{
    if (m_lines.Stopped())
        return step(encoded, m_out.data());
    QByteArray held;
    QByteArrayView rest;
    qsizetype made = m_lines.Decode(encoded, m_out.data(), &held, &rest);
    if (m_lines.Stopped()) {
        // held, the bytes Decode took but did not decode, goes before rest, the unread tail of the
        // piece, so GMime sees them in order after what the lines wrote.
        made += step(held, m_out.data() + made);
        made += step(rest, m_out.data() + made);
    }
    return made;
}

void PartDecoder::watch(QByteArrayView encoded)
{
    if (m_encoding == GMIME_CONTENT_ENCODING_BASE64) {
        qint64 digits = 0;
        for (const char byte : encoded)
            digits += kBase64Digits.is[static_cast<unsigned char>(byte)];
        // Digits decoded by Base64Lines are not counted here; Complete adds m_lines.Digits().
        m_digits += digits;
        return;
    }
    // Only the last two bytes that are not white space count: the piece is read from its end.
    for (qsizetype i = encoded.size() - 1, found = 0; i >= 0 && found < 2; --i) {
        if (g_ascii_isspace(encoded[i]))
            continue;
        if (found == 0) {
            // The old last byte shifts back, so a piece with a single non-space byte still pairs
            // with the previous piece's end.
            m_beforeLast = m_last;
            m_last = encoded[i];
        } else {
            m_beforeLast = encoded[i];
        }
        ++found;
    }
}

bool PartDecoder::Complete() const
{
    if (m_encoding == GMIME_CONTENT_ENCODING_BASE64)
        return m_decodedSize >= (m_digits + m_lines.Digits()) * 3 / 4;
    if (m_encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)
        return !(m_beforeLast == '=' && g_ascii_isxdigit(m_last));
    return true;
}
