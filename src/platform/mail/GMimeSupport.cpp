#include "platform/mail/GMimeSupport.h"

#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace gmime {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeParserOptions* parserOptions()
{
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

Ptr<GMimeMessage> parseMessage(const QByteArray& raw)
{
    ensureInitialised();
    Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    return parseMessage(stream.get());
}

Ptr<GMimeMessage> parseMessage(GMimeStream* stream)
{
    ensureInitialised();
    Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    GMimeMessage* message = g_mime_parser_construct_message(parser.get(), parserOptions());
    return Ptr<GMimeMessage>(message ? message : g_mime_message_new(FALSE));
}

Ptr<GMimeStream> openFile(const QString& path)
{
    ensureInitialised();
    GError* error = nullptr;
    GMimeStream* stream = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &error);
    if (error)
        g_error_free(error);
    return Ptr<GMimeStream>(stream);
}

namespace {

bool isBase64Digit(unsigned char c)
{
    return g_ascii_isalnum(c) || c == '+' || c == '/';
}

// Whether the encoded text of content, in encoding, decodes to decodedSize bytes when
// nothing of it is lost. Reads the encoded text once, a piece at a time.
bool decodedWhole(GMimeDataWrapper* content, GMimeContentEncoding encoding, qint64 decodedSize)
{
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)
        return true;
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    if (!encoded || g_mime_stream_reset(encoded) != 0)
        return true;
    qint64 digits = 0;
    // The last two bytes that are not white space; 0 while there are none.
    char beforeLast = 0;
    char last = 0;
    char buffer[64 * 1024];
    for (gssize got = g_mime_stream_read(encoded, buffer, sizeof buffer); got > 0;
         got = g_mime_stream_read(encoded, buffer, sizeof buffer)) {
        for (gssize i = 0; i < got; ++i) {
            const auto c = static_cast<unsigned char>(buffer[i]);
            digits += isBase64Digit(c) ? 1 : 0;
            if (!g_ascii_isspace(c)) {
                beforeLast = last;
                last = static_cast<char>(c);
            }
        }
    }
    g_mime_stream_reset(encoded);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64)
        return decodedSize >= digits * 3 / 4;
    // "=" and a single hex digit at the end: an escape that was cut.
    return !(beforeLast == '=' && g_ascii_isxdigit(last));
}

} // namespace

bool writePartContent(GMimePart* part, int handle, bool* complete)
{
    *complete = true;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return true;
    // A pipe stream only writes: it never syncs the file, which the store does once per batch.
    Ptr<GMimeStream> file(g_mime_stream_pipe_new(handle));
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(file.get()), FALSE);
    if (g_mime_data_wrapper_write_to_stream(content, file.get()) < 0)
        return false;
    const off_t written = ::lseek(handle, 0, SEEK_CUR);
    if (written < 0)
        return false;
    *complete = decodedWhole(content, g_mime_data_wrapper_get_encoding(content), written);
    return true;
}

bool decodesWhole(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return true;
    Ptr<GMimeStream> counter(g_mime_stream_null_new());
    g_mime_data_wrapper_write_to_stream(content, counter.get());
    const auto decodedSize = static_cast<qint64>(GMIME_STREAM_NULL(counter.get())->written);
    return decodedWhole(content, g_mime_data_wrapper_get_encoding(content), decodedSize);
}

QByteArray partContent(GMimePart* part, bool* complete)
{
    if (complete)
        *complete = true;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    Ptr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    if (complete)
        *complete = decodedWhole(content, g_mime_data_wrapper_get_encoding(content), bytes->len);
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

namespace {

bool convert(const QByteArray& bytes, const char* from, QString* result)
{
    gsize written = 0;
    GError* error = nullptr;
    Chars converted(g_convert(bytes.constData(), bytes.size(), "UTF-8", from, nullptr, &written, &error));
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
    return QString::fromLatin1(bytes);
}

} // namespace

QString decodeText(const QByteArray& bytes, const char* charset)
{
    if (charset && *charset) {
        const char* name = g_mime_charset_iconv_name(charset);
        if (g_ascii_strcasecmp(name, "UTF-8") == 0 || g_ascii_strcasecmp(name, "us-ascii") == 0 ||
            g_ascii_strcasecmp(name, "ASCII") == 0) {
            if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
                return QString::fromUtf8(bytes);
            return windows1252(bytes);
        }
        QString result;
        if (convert(bytes, name, &result))
            return result;
    }
    if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        return QString::fromUtf8(bytes);
    return windows1252(bytes);
}

QDateTime toQDateTime(GDateTime* date)
{
    if (!date)
        return {};
    const qint64 seconds = g_date_time_to_unix(date);
    const int offset = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(offset));
}

GDateTime* toGDateTime(const QDateTime& date)
{
    const int offset = date.offsetFromUtc();
    GTimeZone* zone = g_time_zone_new_offset(offset);
    GDateTime* utc = g_date_time_new_from_unix_utc(date.toSecsSinceEpoch());
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
    return local;
}

} // namespace gmime
