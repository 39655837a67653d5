/*
 * Builds a message in Internet format with GMime from a MimeContent. mailheader::write fills the
 * header, and bodyStructure nests the body and attachment parts. The HTML text and its inline
 * Content-ID attachments go into related, that goes beside the plain text in alternative, and that
 * goes beside the other attachments in mixed. multipart leaves out any wrapper that would hold a
 * single part. Each child's reference passes to its container, and the finished message is written
 * to a memory stream and copied out.
 */
#include "platform/mail/MimeWriter.h"

#include "platform/mail/ExtendedParameter.h"
#include "platform/mail/GMimeSupport.h"
#include "platform/mail/MailText.h"
#include "platform/mail/MessageHeaderCodec.h"

#include <algorithm>

namespace {

GMimeObject* textPart(const char* subtype, const QString& text)
{
    // The text is stored with LF line ends, and the transfer encoding is whatever GMime judges
    // best for this content under a 7-bit limit.
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    g_mime_text_part_set_text(part, UnixLineEnds(text).toUtf8().constData());
    g_mime_part_set_content_encoding(
        GMIME_PART(part), g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(part);
}

bool isUtf8(const QByteArray& bytes)
{
    // Checks by round trip: invalid sequences decode to replacement characters, so the re-encoded
    // bytes differ. For example, a lone 0xE9 comes back as EF BF BD.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

void setRawHeader(GMimeObject* object, const char* name, const QByteArray& value)
{
    // Only a header that already exists is rewritten. The raw value gets a leading space after the
    // colon and a newline to end it.
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    if (header)
        g_mime_header_set_raw_value(header, (' ' + value + '\n').constData());
}

// A name beyond ASCII goes in the extended form, in pieces that each decode on their own.
void setFileName(GMimePart* part, const QString& name)
{
    // The plain setter creates both headers first. The raw rewrite below reads back the type,
    // charset and disposition they hold.
    g_mime_part_set_filename(part, name.toUtf8().constData());
    if (isAscii(name))
        return;
    GMimeObject* object = GMIME_OBJECT(part);
    gmime::Chars type(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object)));
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    QByteArray contentType = QByteArray(type.get());
    if (charset)
        contentType += QByteArray("; charset=") + charset;
    // Content-Type is rebuilt from the type and charset only, and a tab-indented continuation line
    // comes before the extended name.
    setRawHeader(object, "Content-Type", contentType + ";\n\t" + ExtendedParameter("name", name));
    setRawHeader(object, "Content-Disposition",
                 QByteArray(g_mime_object_get_disposition(object)) + ";\n\t" + ExtendedParameter("filename", name));
}

// Text goes with its charset, UTF-8, and base64 keeps its bytes exactly; text that is not
// UTF-8 goes as octet-stream.
GMimeObject* attachmentPart(const MimeContent::Part& source)
{
    QStringList type = source.meta.mimeType.split(QLatin1Char('/'));
    // A type without exactly one slash, or with an empty side, is unknown. For example, "image" or
    // "text/" goes as application/octet-stream.
    bool known = type.size() == 2 && !type.at(0).isEmpty() && !type.at(1).isEmpty();
    const bool text = known && type.at(0) == QStringLiteral("text");
    // Text that fails the UTF-8 check, such as Latin-1 with 0xE9, goes as octet-stream rather than
    // being labelled utf-8.
    if (text && !isUtf8(source.content))
        known = false;
    GMimePart* part = g_mime_part_new_with_type(known ? type.at(0).toUtf8().constData() : "application",
                                                known ? type.at(1).toUtf8().constData() : "octet-stream");
    GMimeObject* object = GMIME_OBJECT(part);
    if (text && known)
        g_mime_object_set_content_type_parameter(object, "charset", "utf-8");
    g_mime_object_set_disposition(object, source.meta.isInline ? "inline" : "attachment");
    if (!source.meta.contentId.isEmpty())
        g_mime_part_set_content_id(part, source.meta.contentId.toUtf8().constData());
    gmime::Ptr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(source.content.constData(), static_cast<size_t>(source.content.size())));
    gmime::Ptr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    // Base64 is set for every attachment, whatever its type, so its bytes arrive unchanged.
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    setFileName(part, source.meta.fileName);
    return object;
}

GMimeObject* multipart(const char* subtype, const QList<GMimeObject*>& parts)
{
    // A single part comes back unwrapped with its own reference. For example, a plain body with no
    // attachments becomes a lone text/plain part.
    if (parts.size() == 1)
        return parts.first();
    GMimeMultipart* result = g_mime_multipart_new_with_subtype(subtype);
    for (GMimeObject* part : parts) {
        g_mime_multipart_add(result, part);
        // g_mime_multipart_add takes its own reference, so dropping the caller's leaves the
        // multipart owning its children.
        g_object_unref(part);
    }
    return GMIME_OBJECT(result);
}

bool relatedToHtml(const MimeContent& content, const MimeContent::Part& part)
{
    // Without an HTML body, inline Content-ID parts have nothing to refer to them, so they go to
    // mixed.
    return !content.bodyHtml.isEmpty() && part.meta.isInline && !part.meta.contentId.isEmpty();
}

GMimeObject* bodyStructure(const MimeContent& content)
{
    QList<GMimeObject*> alternatives;
    // A plain part is made when there is plain text, or when there is no HTML either, so an empty
    // message still has a text/plain body.
    if (!content.body.isEmpty() || content.bodyHtml.isEmpty())
        alternatives.append(textPart("plain", content.body));
    if (!content.bodyHtml.isEmpty()) {
        QList<GMimeObject*> related{textPart("html", content.bodyHtml)};
        for (const MimeContent::Part& part : content.attachments)
            if (relatedToHtml(content, part))
                related.append(attachmentPart(part));
        alternatives.append(multipart("related", related));
    }
    QList<GMimeObject*> mixed{multipart("alternative", alternatives)};
    for (const MimeContent::Part& part : content.attachments)
        if (!relatedToHtml(content, part))
            mixed.append(attachmentPart(part));
    return multipart("mixed", mixed);
}

} // namespace

QByteArray WriteMessage(const MimeContent& content)
{
    gmime::ensureInitialised();
    gmime::Ptr<GMimeMessage> message(g_mime_message_new(FALSE));
    mailheader::write(message.get(), content.fields, content.headerText, {false, content.mailer});
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "MIME-Version", "1.0", nullptr);
    gmime::Ptr<GMimeObject> body(bodyStructure(content));
    g_mime_message_set_mime_part(message.get(), body.get());

    gmime::Ptr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), gmime::formatOptions(true), stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    // The byte array belongs to the stream, so it is copied into the QByteArray before the stream
    // is released.
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}
