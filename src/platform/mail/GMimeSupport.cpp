/*
 * Wraps the set-up of GMime and the conversions the message classes share. It holds a once-only
 * initialisation that the parsing, option and file functions call first, and shared lenient parser
 * and format options built on first use. It parses messages from a byte array, a borrowed buffer
 * or a stream, and decodes part content piece by piece through PartDecoder. It also decodes
 * charsets with UTF-8 and Windows-1252 fallbacks and converts dates between GLib and Qt.
 */
#include "platform/mail/GMimeSupport.h"

#include "platform/mail/PartDecoder.h"

#include <QFile>
#include <QTimeZone>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace gmime {

void ensureInitialised()
{
    // std::call_once makes g_mime_init run once, even when several threads arrive together.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeParserOptions* parserOptions()
{
    // Built on the first call and returned to every caller afterwards, so all callers share one
    // options object.
    static GMimeParserOptions* options = [] {
        ensureInitialised();
        GMimeParserOptions* o = g_mime_parser_options_new();
        g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        return o;
    }();
    return options;
}

GMimeFormatOptions* formatOptions(bool crlf)
{
    // Both option sets are built on the first call, whatever crlf is, and they differ only in
    // their line ends.
    static GMimeFormatOptions* dos = [] {
        ensureInitialised();
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        g_mime_format_options_set_param_encoding_method(o, GMIME_PARAM_ENCODING_METHOD_RFC2231);
        return o;
    }();
    static GMimeFormatOptions* lf = [] {
        ensureInitialised();
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_UNIX);
        g_mime_format_options_set_param_encoding_method(o, GMIME_PARAM_ENCODING_METHOD_RFC2231);
        return o;
    }();
    return crlf ? dos : lf;
}

QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

namespace {

// Whether an address is ASCII without an "xn--" label (in any case) that could stand for
// another form.
bool plainAscii(QByteArrayView address)
{
    for (qsizetype i = 0; i < address.size(); ++i) {
        if (address[i] & 0x80)
            return false;
        // The "xn--" test runs at every position, not only at label starts, so any such substring
        // sends the address through IDN conversion.
        if (address.size() - i >= 4 && g_ascii_strncasecmp(address.data() + i, "xn--", 4) == 0)
            return false;
    }
    return true;
}

} // namespace

// The ASCII form costs an IDN conversion: a plain ASCII address is its own ASCII form.
QString mailboxAddress(InternetAddressMailbox* mailbox)
{
    const char* address = internet_address_mailbox_get_addr(mailbox);
    if (!address)
        return {};
    // All bytes are ASCII here, so reading them as Latin-1 gives the same text.
    if (plainAscii(address))
        return QString::fromLatin1(address);
    return text(internet_address_mailbox_get_idn_addr(mailbox));
}

Ptr<GMimeMessage> parseMessage(const QByteArray& raw)
{
    ensureInitialised();
    Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    return parseMessage(stream.get());
}

Ptr<GMimeMessage> parseMessageInPlace(const QByteArray& raw)
{
    ensureInitialised();
    // The array only points at raw's bytes, which the stream reads and never writes; the
    // stream does not own them, and when it goes, only the array's own record is freed.
    GByteArray* bytes = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(raw.constData())),
                                              static_cast<gsize>(raw.size()));
    Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    // Ties the record's lifetime to the stream: the callback runs when the stream is destroyed,
    // and the FALSE passed to g_byte_array_free keeps raw's bytes.
    g_object_set_data_full(G_OBJECT(stream.get()), "borrowed-bytes", bytes,
                           [](gpointer array) { g_byte_array_free(static_cast<GByteArray*>(array), FALSE); });
    return parseMessage(stream.get());
}

Ptr<GMimeMessage> parseMessage(GMimeStream* stream)
{
    ensureInitialised();
    Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    GMimeMessage* message = g_mime_parser_construct_message(parser.get(), parserOptions());
    // When GMime gives up, an empty message is returned, so callers need no null check.
    return Ptr<GMimeMessage>(message ? message : g_mime_message_new(FALSE));
}

Ptr<GMimeStream> openFile(const QString& path)
{
    ensureInitialised();
    GError* error = nullptr;
    GMimeStream* stream = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &error);
    // The error's details are dropped; a failure shows only as a null stream.
    if (error)
        g_error_free(error);
    return Ptr<GMimeStream>(stream);
}

namespace {

// Large pieces, so that a large attachment goes to its file in few writes.
constexpr qsizetype kFilePiece = 1024 * 1024;

bool writeAll(int handle, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(handle, bytes.data(), static_cast<size_t>(bytes.size()));
        // A write interrupted by a signal is retried, and any other zero or negative result fails.
        // A short write goes on from the first unwritten byte.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

} // namespace

bool writePartContent(GMimePart* part, int handle, bool* complete)
{
    PartDecoder decoder(part, kFilePiece);
    // Next returns pieces until an empty one marks the end; when a write fails, *complete is left
    // unset.
    for (QByteArrayView piece = decoder.Next(); !piece.isEmpty(); piece = decoder.Next())
        if (!writeAll(handle, piece))
            return false;
    *complete = decoder.Complete();
    return true;
}

// Decoded content is never larger than its encoded text, base64 never more than three
// quarters of it: the content is reserved once.
QByteArray partContent(GMimePart* part, bool* complete)
{
    QByteArray content;
    const qint64 encoded = PartDecoder::EncodedSize(part);
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    const bool base64 = wrapper && g_mime_data_wrapper_get_encoding(wrapper) == GMIME_CONTENT_ENCODING_BASE64;
    // For example, 1000 encoded base64 bytes reserve 1000 / 4 * 3 + 3 = 753. Nothing is reserved
    // when the encoded size is zero or negative.
    if (encoded > 0)
        content.reserve(static_cast<qsizetype>(base64 ? encoded / 4 * 3 + 3 : encoded));
    PartDecoder decoder(part);
    for (QByteArrayView piece = decoder.Next(); !piece.isEmpty(); piece = decoder.Next())
        content.append(piece);
    if (complete)
        *complete = decoder.Complete();
    return content;
}

namespace {

bool convert(const QByteArray& bytes, const char* from, QString* result)
{
    gsize written = 0;
    GError* error = nullptr;
    // written receives the length of the UTF-8 output, and Chars frees the buffer g_convert
    // returned.
    Chars converted(g_convert(bytes.constData(), bytes.size(), "UTF-8", from, nullptr, &written, &error));
    // On any conversion error, result is left untouched.
    if (error) {
        g_error_free(error);
        return false;
    }
    *result = QString::fromUtf8(converted.get(), static_cast<qsizetype>(written));
    return true;
}

QString windows1252(const QByteArray& bytes)
{
    QString result;
    if (convert(bytes, "WINDOWS-1252", &result))
        return result;
    // When that conversion fails, the whole input is read as Latin-1, byte for byte.
    return QString::fromLatin1(bytes);
}

} // namespace

QString decodeText(const QByteArray& bytes, const char* charset)
{
    if (charset && *charset) {
        // g_mime_charset_iconv_name maps the declared name to the name iconv uses.
        const char* name = g_mime_charset_iconv_name(charset);
        if (g_ascii_strcasecmp(name, "UTF-8") == 0 || g_ascii_strcasecmp(name, "us-ascii") == 0 ||
            g_ascii_strcasecmp(name, "ASCII") == 0) {
            // Text declared as UTF-8 or ASCII that is not valid UTF-8 goes straight to
            // Windows-1252, never through iconv.
            if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
                return QString::fromUtf8(bytes);
            return windows1252(bytes);
        }
        QString result;
        if (convert(bytes, name, &result))
            return result;
    }
    // Reached for a missing or empty charset and for a conversion that failed.
    if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        return QString::fromUtf8(bytes);
    return windows1252(bytes);
}

QDateTime toQDateTime(GDateTime* date)
{
    if (!date)
        return {};
    // Only whole seconds are kept: fractions of a second are lost here and in toGDateTime.
    const qint64 seconds = g_date_time_to_unix(date);
    // GLib gives the offset in microseconds; dividing by G_TIME_SPAN_SECOND gives the seconds
    // QTimeZone takes, for example 3600 for +01:00.
    const int offset = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(offset));
}

GDateTime* toGDateTime(const QDateTime& date)
{
    const int offset = date.offsetFromUtc();
    GTimeZone* zone = g_time_zone_new_offset(offset);
    GDateTime* utc = g_date_time_new_from_unix_utc(date.toSecsSinceEpoch());
    // The result is a new reference that the caller must unref; utc and zone are released here.
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
    return local;
}

} // namespace gmime
