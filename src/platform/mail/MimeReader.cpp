#include "platform/mail/MimeReader.h"

#include "platform/mail/AttachmentNames.h"
#include "platform/mail/CStorage.h"
#include "platform/mail/DecodedFile.h"
#include "platform/mail/GMimeSupport.h"
#include "platform/mail/HeaderBreak.h"
#include "platform/mail/MailText.h"
#include "platform/mail/MessageHeaderCodec.h"
#include "platform/mail/PartText.h"
#include "platform/runtime/FileSync.h"

#include <QFile>
#include <QMimeDatabase>

#include <algorithm>

namespace {

// What one message may create in the store: files, and bytes on disk (each file takes at
// least one block) relative to the size of the message.
constexpr int kMaxAttachmentFiles = 1000;
constexpr qint64 kDiskBlock = 4096;
constexpr qint64 kDiskAllowance = 1024 * 1024;
// Names of attachments not stored that the note lists.
constexpr int kListedNames = 20;
// How much of a message file is searched for the end of its header.
constexpr qint64 kHeaderBytes = 1024 * 1024;

qint64 diskBytes(qint64 size)
{
    return std::max<qint64>(1, (size + kDiskBlock - 1) / kDiskBlock) * kDiskBlock;
}

QString mimeTypeOf(GMimeObject* object)
{
    // A Content-Type without a subtype is not valid: it is read as plain text.
    const QByteArray given = QByteArray(g_mime_object_get_header(object, "Content-Type")).split(';').first();
    if (!given.trimmed().isEmpty() && !given.contains('/'))
        return QStringLiteral("text/plain");
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type)
        return QStringLiteral("application/octet-stream");
    gmime::Chars name(g_mime_content_type_get_mime_type(type));
    return gmime::text(name.get()).toLower();
}

QString generatedName(const QString& mimeType, qsizetype number)
{
    const QString suffix = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
    return QStringLiteral("attachment%1").arg(number) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString bodyText(const QByteArray& bytes, GMimeObject* object)
{
    QString text = UnixLineEnds(gmime::decodeText(bytes, g_mime_object_get_content_type_parameter(object, "charset")));
    text.remove(QChar(0));
    return text;
}

class Walker
{
public:
    Walker(ParsedMessage* result, qint64 messageSize, CStorage* storage)
        : m_result(result)
        , m_storage(storage)
        , m_diskBudget(2 * std::max<qint64>(0, messageSize) + kDiskAllowance)
    {
    }

    // Adds the note on the attachments that were not kept to the bodies.
    void noteDropped()
    {
        if (m_dropped.isEmpty())
            return;
        const qsizetype total = m_result->attachments.size() + m_dropped.size();
        QString note = QStringLiteral("Not stored: %1 of the %2 attachments of this message (one message keeps at most "
                                      "%3 attachment files, taking at most twice its size on disk): ")
                           .arg(m_dropped.size())
                           .arg(total)
                           .arg(kMaxAttachmentFiles);
        note += m_dropped.mid(0, kListedNames).join(QStringLiteral(", "));
        if (m_dropped.size() > kListedNames)
            note += QStringLiteral(" and %1 more").arg(m_dropped.size() - kListedNames);
        note += QLatin1Char('.');
        appendNote(note);
    }

    // Adds the note on the parts that could not be decoded to their end to the bodies.
    void noteCut()
    {
        if (m_cut.isEmpty())
            return;
        QString names = m_cut.mid(0, kListedNames).join(QStringLiteral(", "));
        if (m_cut.size() > kListedNames)
            names += QStringLiteral(" and %1 more").arg(m_cut.size() - kListedNames);
        appendNote(QStringLiteral("Damaged: %1 could not be decoded to the end; only what comes before the damage is "
                                  "kept.")
                       .arg(names));
    }

    void walk(GMimeObject* object, int depth)
    {
        if (!object || depth > 64)
            return;
        if (GMIME_IS_MESSAGE_PART(object))
            addEmbeddedMessage(object);
        else if (GMIME_IS_MULTIPART(object))
            walkMultipart(GMIME_MULTIPART(object), depth);
        else if (GMIME_IS_PART(object))
            addPart(GMIME_PART(object));
    }

private:
    void appendNote(const QString& note)
    {
        QString& body = m_result->body;
        if (!body.isEmpty() && !body.endsWith(QLatin1Char('\n')))
            body += QLatin1Char('\n');
        body += QLatin1Char('\n') + note + QLatin1Char('\n');
        if (!m_result->bodyHtml.isEmpty())
            m_result->bodyHtml += QStringLiteral("\n<hr><p>") + note.toHtmlEscaped() + QStringLiteral("</p>\n");
    }

    void walkMultipart(GMimeMultipart* multipart, int depth)
    {
        const int count = g_mime_multipart_get_count(multipart);
        if (count == 0) {
            keepUnsplitText(multipart);
            return;
        }
        for (int i = 0; i < count; ++i)
            walk(g_mime_multipart_get_part(multipart, i), depth + 1);
    }

    // A multipart without a boundary cannot be split: its text is kept as the plain body
    // rather than lost.
    void keepUnsplitText(GMimeMultipart* multipart)
    {
        const QByteArray text =
            QByteArray(g_mime_multipart_get_prologue(multipart)) + QByteArray(g_mime_multipart_get_epilogue(multipart));
        if (m_haveBody || text.trimmed().isEmpty())
            return;
        m_result->body = bodyText(text, GMIME_OBJECT(multipart));
        m_haveBody = true;
    }

    void addEmbeddedMessage(GMimeObject* object)
    {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner)
            return;
        gmime::Chars text(g_mime_object_to_string(GMIME_OBJECT(inner), gmime::formatOptions(false)));
        MessageAttachment attachment;
        attachment.data = QByteArray(text.get());
        QString name = gmime::text(g_mime_object_get_content_disposition_parameter(object, "filename"));
        if (name.isEmpty()) {
            const QString subject = mailheader::subjectOf(inner);
            name = (subject.isEmpty() ? QStringLiteral("message") : subject) + QStringLiteral(".eml");
        }
        attachment.fileName = SafeAttachmentName(name);
        attachment.mimeType = QStringLiteral("message/rfc822");
        finish(std::move(attachment));
    }

    void addPart(GMimePart* part)
    {
        GMimeObject* object = GMIME_OBJECT(part);
        const QString type = mimeTypeOf(object);
        const char* disposition = g_mime_object_get_disposition(object);
        const bool asAttachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
        const char* filename = g_mime_part_get_filename(part);
        // Text that is not an attachment is shown, whatever name it suggests.
        const bool bodyCandidate = !asAttachment;
        if (bodyCandidate && type == QStringLiteral("text/plain") && !m_haveBody) {
            m_result->body = text(part, QStringLiteral("the message text"));
            m_haveBody = true;
            return;
        }
        if (bodyCandidate && type == QStringLiteral("text/html") && !m_haveHtml) {
            m_result->bodyHtml = text(part, QStringLiteral("the HTML text"));
            m_haveHtml = true;
            return;
        }
        MessageAttachment attachment;
        attachment.mimeType = type;
        attachment.fileName = filename && *filename ? SafeAttachmentName(gmime::text(filename))
                                                    : generatedName(type, m_result->attachments.size() + 1);
        if (!decodeToFile(part, &attachment))
            attachment.data = decoded(part, attachment.fileName);
        attachment.contentId = RemoveControlCharacters(gmime::text(g_mime_part_get_content_id(part)));
        attachment.isInline = disposition && g_ascii_strcasecmp(disposition, "inline") == 0;
        finish(std::move(attachment));
    }

    // The text of a text part as far as it decodes, read without holding its bytes whole; a
    // part that does not decode to its end is named, as what, in the note on damaged parts.
    QString text(GMimePart* part, const QString& what)
    {
        bool complete = true;
        QString content = PartText(part, &complete);
        if (!complete)
            m_cut.append(what);
        return content;
    }

    // The content of part as far as it decodes; a part that does not decode to its end is
    // named, as what, in the note on damaged parts.
    QByteArray decoded(GMimePart* part, const QString& what)
    {
        bool complete = true;
        QByteArray content = gmime::partContent(part, &complete);
        if (!complete)
            m_cut.append(what);
        return content;
    }

    // The content of part decoded straight into a new store file, as far as it decodes;
    // false (and no file) when there is no store or the file cannot be written, and the
    // content is then held in memory, for the store to report the failure when it saves it.
    bool decodeToFile(GMimePart* part, MessageAttachment* attachment)
    {
        if (!m_storage)
            return false;
        QFile file;
        std::shared_ptr<DecodedFile> target = m_storage->NewDecodedFile(attachment->fileName, file);
        bool complete = true;
        if (!target || !gmime::writePartContent(part, file.handle(), &complete))
            return false;
        if (!complete)
            m_cut.append(attachment->fileName);
        FileSync::StartWriting(file.handle());
        attachment->size = file.size();
        attachment->decoded = std::move(target);
        return true;
    }

    void finish(MessageAttachment attachment)
    {
        if (!attachment.decoded)
            attachment.size = attachment.data.size();
        const qint64 cost = diskBytes(attachment.size);
        if (m_result->attachments.size() >= kMaxAttachmentFiles || m_diskUsed + cost > m_diskBudget) {
            m_dropped.append(attachment.fileName);
            return;
        }
        m_diskUsed += cost;
        attachment.inMemory = !attachment.decoded;
        m_result->attachments.append(std::move(attachment));
    }

    ParsedMessage* m_result;
    CStorage* m_storage;
    qint64 m_diskBudget;
    qint64 m_diskUsed = 0;
    QStringList m_dropped;
    QStringList m_cut;
    bool m_haveBody = false;
    bool m_haveHtml = false;
};

ParsedMessage describe(GMimeMessage* message, qint64 messageSize, CStorage* storage = nullptr)
{
    ParsedMessage result;
    result.fields = mailheader::read(message);
    result.headerText = mailheader::text(message);
    Walker walker(&result, messageSize, storage);
    walker.walk(g_mime_message_get_mime_part(message), 0);
    walker.noteDropped();
    walker.noteCut();
    return result;
}

} // namespace

// A header that stops without its blank line is ended where it stops, so that the line after
// it stays in the body; text that does not start with a header at all is all body.
ParsedMessage ReadMessage(const QByteArray& raw)
{
    const qsizetype headerEnd = MissingHeaderEnd(raw, true);
    if (headerEnd < 0)
        return describe(gmime::parseMessageInPlace(raw).get(), raw.size());
    const QByteArray ended = raw.left(headerEnd) + '\n' + raw.mid(headerEnd);
    return describe(gmime::parseMessageInPlace(ended).get(), raw.size());
}

bool ReadMessageFile(const QString& path, ParsedMessage* result, CStorage* storage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const qsizetype headerEnd = MissingHeaderEnd(file.read(kHeaderBytes), size <= kHeaderBytes);
    file.close();
    gmime::Ptr<GMimeStream> stream = gmime::openFile(path);
    if (!stream)
        return false;
    if (headerEnd >= 0) {
        gmime::Ptr<GMimeStream> header(g_mime_stream_substream(stream.get(), 0, headerEnd));
        gmime::Ptr<GMimeStream> body(g_mime_stream_substream(stream.get(), headerEnd, -1));
        gmime::Ptr<GMimeStream> blankLine(g_mime_stream_mem_new_with_buffer("\n", 1));
        gmime::Ptr<GMimeStream> joined(g_mime_stream_cat_new());
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), header.get());
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), blankLine.get());
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), body.get());
        stream = std::move(joined);
    }
    *result = describe(gmime::parseMessage(stream.get()).get(), size, storage);
    return true;
}
