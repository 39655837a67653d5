/*
 * Writes and reads the attachment information text. `format` turns each attachment into one
 * tab-separated line of percent-encoded fields under a marker line. `parse` checks that marker and
 * then rebuilds one attachment from each line that has at least six fields. Names that are read
 * back pass through the attachment name checks, so the index text never decides where a file
 * lives.
 */
#include "platform/mail/AttachmentInfoText.h"

#include "platform/mail/AttachmentNames.h"

#include <QUrl>

namespace attachmentinfo {

namespace {

const QString kMarker = QStringLiteral("ORVEX-ATTACHMENTS 1");

QString encode(const QString& field)
{
    // Tab and LF are not unreserved characters, so they are escaped: "a\tb" becomes "a%09b".
    // Joining and splitting on them therefore stays unambiguous.
    return QString::fromLatin1(QUrl::toPercentEncoding(field));
}

QString decode(const QString& field)
{
    return QUrl::fromPercentEncoding(field.toLatin1());
}

} // namespace

QString format(const QList<MessageAttachment>& attachments)
{
    // With no attachments the result is empty rather than a bare marker line.
    if (attachments.isEmpty())
        return {};
    QString text = kMarker + QLatin1Char('\n');
    for (const MessageAttachment& a : attachments) {
        const QStringList fields{
            encode(a.storedName), QString::number(a.size),
            encode(a.mimeType),   a.isInline ? QStringLiteral("inline") : QStringLiteral("attachment"),
            encode(a.contentId),  encode(a.fileName)};
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QList<MessageAttachment> parse(const QString& text)
{
    QList<MessageAttachment> result;
    QStringList lines = text.split(QLatin1Char('\n'));
    // A missing or different first line (trimmed, so a CR is tolerated) yields no attachments.
    if (lines.isEmpty() || lines.takeFirst().trimmed() != kMarker)
        return result;
    for (const QString& line : lines) {
        // A trimmed empty last line after the final LF has one field and is skipped by the size
        // check.
        const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
        if (fields.size() < 6)
            continue;
        MessageAttachment a;
        const QString stored = decode(fields.at(0));
        a.storedName = IsSafeStoredName(stored) ? stored : QString();
        // A size that is not a number reads as 0.
        a.size = fields.at(1).toLongLong();
        a.mimeType = decode(fields.at(2));
        // Any value other than "inline" counts as "attachment".
        a.isInline = fields.at(3) == QStringLiteral("inline");
        a.contentId = decode(fields.at(4));
        a.fileName = SafeOwnFileName(decode(fields.at(5)));
        result.append(a);
    }
    return result;
}

} // namespace attachmentinfo
