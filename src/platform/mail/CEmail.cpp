/*
 * Implements `CEmail`: construction from raw text or a file through `ReadMessage` and
 * `ReadMessageFile`, editing of bodies and attachments, and rendering through `WriteMessage`.
 * `readContent` takes an attachment's content from the first of four sources it finds: in-memory
 * data, a decoded file, a store file named by `storedName` and resolved through `m_storage`, or
 * the user's source path. `StreamStart` renders the whole message once into `m_stream`.
 * `StreamOut` then hands it out in 64 KiB pieces and `StreamHeader` reads its header back. `Size`
 * renders a copy when no raw size is known.
 */
#include "platform/mail/CEmail.h"

#include "platform/mail/AttachmentInfoText.h"
#include "platform/mail/AttachmentNames.h"
#include "platform/mail/CStorage.h"
#include "platform/mail/DecodedFile.h"
#include "platform/mail/GMimeSupport.h"
#include "platform/mail/MailText.h"
#include "platform/mail/MimeReader.h"
#include "platform/mail/MimeWriter.h"
#include "platform/mail/PlainTextHtml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QTextDocumentFragment>

namespace {

constexpr qsizetype kStreamPiece = 64 * 1024;

QString generateMessageId(const QString& fromAddress)
{
    gmime::ensureInitialised();
    const qsizetype at = fromAddress.lastIndexOf(QLatin1Char('@'));
    const QString domain =
        at >= 0 && at + 1 < fromAddress.size() ? fromAddress.mid(at + 1) : QStringLiteral("localhost");
    gmime::Chars id(g_mime_utils_generate_message_id(domain.toUtf8().constData()));
    return gmime::text(id.get());
}

} // namespace

CEmail::CEmail(CStorage* storage)
    : m_storage(storage)
{
}

CEmail::CEmail(const QByteArray& raw, CStorage* storage)
    : CEmail(ReadMessage(raw), raw.size(), storage)
{
}

CEmail::CEmail(ParsedMessage&& parsed, qint64 rawSize, CStorage* storage)
    : m_storage(storage)
{
    fields() = std::move(parsed.fields);
    SetMailHeader(parsed.headerText);
    m_body = std::move(parsed.body);
    m_bodyHtml = std::move(parsed.bodyHtml);
    m_attachments = std::move(parsed.attachments);
    setRawSize(rawSize);
}

std::optional<CEmail> CEmail::FromFile(const QString& path, CStorage* storage)
{
    ParsedMessage parsed;
    if (!ReadMessageFile(path, &parsed, storage))
        return std::nullopt;
    return CEmail(std::move(parsed), QFileInfo(path).size(), storage);
}

CEmail::~CEmail() = default;

void CEmail::SetBody(const QString& body)
{
    // Line ends are normalised to LF, as `Body` promises.
    m_body = UnixLineEnds(body);
}

void CEmail::SetBodyHtml(const QString& html)
{
    m_bodyHtml = UnixLineEnds(html);
}

QString CEmail::HTMLText() const
{
    return m_bodyHtml.isEmpty() ? PlainTextToHtml(m_body) : m_bodyHtml;
}

qint64 CEmail::Size() const
{
    // A raw size is known only for a message built from raw text or a file; otherwise the message
    // is rendered to measure it.
    if (rawSize() >= 0)
        return rawSize();
    // Date and Message-ID are added to a copy of the fields so that the size counts them without
    // changing this message. The non-strict render counts an unreadable attachment as empty.
    MessageHeaderFields sized = fields();
    if (!sized.date.isValid())
        sized.date = QDateTime::currentDateTime();
    if (sized.messageId.isEmpty())
        sized.messageId = generateMessageId(sized.fromAddress);
    QByteArray rendered;
    render(sized, QString(), false, &rendered);
    return rendered.size();
}

QString CEmail::AttachmentInfo() const
{
    return attachmentinfo::format(m_attachments);
}

void CEmail::SetAttachmentInfo(const QString& info)
{
    // Replaces the whole attachment list.
    m_attachments = attachmentinfo::parse(info);
}

bool CEmail::AddAttachment(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return false;
    MessageAttachment attachment;
    // Only the path is recorded. The content is read by `readContent` when the message is stored
    // or sent.
    attachment.fileName = SafeOwnFileName(info.fileName());
    attachment.mimeType = QMimeDatabase().mimeTypeForFile(info).name();
    attachment.size = info.size();
    attachment.sourcePath = info.absoluteFilePath();
    m_attachments.append(attachment);
    return true;
}

bool CEmail::DeleteAttachment(int n)
{
    if (n < 1 || n > AttachmentCount())
        return false;
    const MessageAttachment attachment = m_attachments.takeAt(n - 1);
    // Only store-owned files are deleted. Without a storage the attachment is still removed and
    // the call succeeds.
    if (attachment.storedName.isEmpty() || !m_storage)
        return true;
    return m_storage->DeleteStoredFile(attachment.storedName);
}

QVariant CEmail::GetAttachmentInfo(int n, int item) const
{
    if (n < 1 || n > AttachmentCount())
        return {};
    const MessageAttachment& a = m_attachments.at(n - 1);
    switch (item) {
    case AttachNumber: return n;
    case AttachMimeType: return a.mimeType;
    case AttachSize: return a.size;
    case AttachFileName: return a.fileName;
    case AttachContentId: return a.contentId;
    case AttachDisposition: return a.isInline ? QStringLiteral("inline") : QStringLiteral("attachment");
    case AttachPath:
        // The same order of sources as `readContent`, so the reported path is the file that would
        // be read.
        if (a.decoded)
            return a.decoded->Path();
        if (!a.storedName.isEmpty())
            return m_storage ? m_storage->StoredPath(a.storedName) : QString();
        return a.sourcePath;
    default: return {};
    }
}

bool CEmail::readContent(const MessageAttachment& attachment, QByteArray* content) const
{
    if (attachment.inMemory) {
        *content = attachment.data;
        return true;
    }
    QString path = attachment.sourcePath;
    if (attachment.decoded)
        path = attachment.decoded->Path();
    else if (!attachment.storedName.isEmpty())
        path = m_storage ? m_storage->StoredPath(attachment.storedName) : QString();
    QFile file(path);
    // A store file without a storage gives an empty path and fails.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    *content = file.readAll();
    return true;
}

QString CEmail::SaveAs(const QString& folder, const QString& name, int n) const
{
    if (n < 1 || n > AttachmentCount())
        return {};
    QByteArray content;
    if (!readContent(m_attachments.at(n - 1), &content))
        return {};
    // A blank name falls back to the attachment's own file name.
    const QString wanted = name.trimmed().isEmpty() ? m_attachments.at(n - 1).fileName : name;
    // `NewOnly` fails if a file appears between `UniqueFilePath`'s check and the open, so another
    // name is tried, up to 100 times. An existing file is never overwritten.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = UniqueFilePath(folder, wanted);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        // A short write removes the partial file.
        if (file.write(content) != content.size()) {
            file.remove();
            return {};
        }
        return path;
    }
    return {};
}

void CEmail::CloneAttachments(const CEmail& source)
{
    for (const MessageAttachment& original : source.m_attachments) {
        MessageAttachment copy = original;
        // `storedName` is cleared so that this message never deletes the other message's file;
        // `sourcePath` lets it read that file until stored.
        if (!original.storedName.isEmpty()) {
            copy.sourcePath = source.m_storage ? source.m_storage->StoredPath(original.storedName) : QString();
            copy.storedName.clear();
        }
        m_attachments.append(copy);
    }
}

QString CEmail::CreateReplyBody(int quoteDepth) const
{
    QString text = m_body;
    // An HTML-only message is quoted as the plain text of its HTML.
    if (text.isEmpty() && !m_bodyHtml.isEmpty())
        text = UnixLineEnds(QTextDocumentFragment::fromHtml(m_bodyHtml).toPlainText());
    if (quoteDepth <= 0)
        return text;
    // Trailing newlines are dropped so the quote does not end in empty quoted lines. With
    // quoteDepth 2, "hi\nthere\n" becomes "> > hi\n> > there".
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QString prefix = QStringLiteral("> ").repeated(quoteDepth);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.prepend(prefix);
    const QDateTime stamp = TimeStamp();
    // The C locale keeps month names in English whatever the user's locale is.
    const QString when = stamp.isValid() ? QStringLiteral("On ") +
                                               QLocale::c().toString(stamp, QStringLiteral("d MMM yyyy hh:mm")) +
                                               QStringLiteral(", ")
                                         : QString();
    const QString who = FromName().isEmpty() ? QStringLiteral("the sender") : FromName();
    return when + who + QStringLiteral(" wrote:\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool CEmail::render(const MessageHeaderFields& headerFields, const QString& mailer, bool strict, QByteArray* out) const
{
    MimeContent content;
    content.fields = headerFields;
    content.headerText = MailHeader();
    content.body = m_body;
    content.bodyHtml = m_bodyHtml;
    content.mailer = mailer;
    for (const MessageAttachment& attachment : m_attachments) {
        MimeContent::Part part{attachment, {}};
        // In non-strict mode an unreadable attachment keeps empty content instead of failing.
        if (!readContent(attachment, &part.content) && strict) {
            m_streamError = QStringLiteral("The attachment \"%1\" cannot be read.").arg(attachment.fileName);
            return false;
        }
        content.attachments.append(part);
    }
    *out = WriteMessage(content);
    return true;
}

bool CEmail::StreamStart(const QString& mailer)
{
    // Unlike `Size`, this sets the Date and Message-ID on the message itself, so later renders and
    // `StreamHeader` show the same values.
    if (!fields().date.isValid())
        fields().date = QDateTime::currentDateTime();
    if (fields().messageId.isEmpty())
        fields().messageId = generateMessageId(fields().fromAddress);
    m_streamError.clear();
    m_streamPos = 0;
    m_stream.clear();
    return render(fields(), mailer, true, &m_stream);
}

QByteArray CEmail::StreamOut()
{
    // Past the end, `mid` gives an empty array, which tells the caller the stream is finished.
    const QByteArray piece = m_stream.mid(m_streamPos, kStreamPiece);
    m_streamPos += piece.size();
    return piece;
}

QString CEmail::StreamHeader() const
{
    // The header ends at the first CRLF CRLF; the whole stream is used when there is none.
    const qsizetype end = m_stream.indexOf("\r\n\r\n");
    return UnixLineEnds(QString::fromUtf8(end >= 0 ? m_stream.left(end) : m_stream));
}
