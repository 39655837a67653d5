#pragma once

#include "platform/Export.h"
#include "platform/mail/CMessage.h"
#include "platform/mail/MessageAttachment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class CStorage;
struct ParsedMessage;

// A whole Internet message (RFC 5322 with MIME, RFC 2045-2049): the header of CMessage, the
// plain-text and HTML bodies and the attachments, bound to the message file store that
// keeps its attachment files.
//
// Attachments are numbered from 1 in message order. Only files that the message owns in its
// store are ever deleted; a file the user attached, or the file of another message reached
// through CloneAttachments, is only read.
class ORVEX_EXPORT CEmail : public CMessage
{
public:
    // What GetAttachmentInfo returns for each item number.
    enum AttachmentItem {
        AttachNumber = 1,      // the attachment's number (int)
        AttachMimeType = 2,    // "application/pdf"
        AttachSize = 3,        // bytes (qint64)
        AttachFileName = 4,    // safe file name
        AttachContentId = 5,   // Content-ID without angle brackets
        AttachDisposition = 6, // "attachment" or "inline"
        AttachPath = 7,        // full path of the file holding it; empty while it is only in memory
    };

    // An empty message bound to storage (which may be null).
    explicit CEmail(CStorage* storage = nullptr);
    // The parsed message; its attachments stay in memory until the store saves them.
    CEmail(const QByteArray& raw, CStorage* storage);
    // The same for raw message text in a file, which is never read into memory whole: the
    // attachments are decoded straight into new files of storage (when given), which the
    // message holds until the store saves it and which go with it when it is not stored.
    // Nothing when the file cannot be read.
    [[nodiscard]] static std::optional<CEmail> FromFile(const QString& path, CStorage* storage);
    ~CEmail() override;
    CEmail(const CEmail&) = default;
    CEmail& operator=(const CEmail&) = default;
    CEmail(CEmail&&) = default;
    CEmail& operator=(CEmail&&) = default;

    CStorage* Storage() const { return m_storage; }

    // The text/plain body and the text/html body, LF line ends; empty when absent.
    QString Body() const { return m_body; }
    void SetBody(const QString& body);
    QString BodyHtml() const { return m_bodyHtml; }
    void SetBodyHtml(const QString& html);
    // HTML for every message: the HTML body, else the plain body as an HTML page.
    QString HTMLText() const;

    qint64 Size() const override;

    int AttachmentCount() const { return static_cast<int>(m_attachments.size()); }
    // The attachment information text (format in AttachmentInfoText.h); empty without
    // attachments. Assigning it makes the message list the stored attachments it names.
    QString AttachmentInfo() const;
    void SetAttachmentInfo(const QString& info);
    // Attaches a readable file (read when the message is stored or sent); false when refused.
    [[nodiscard]] bool AddAttachment(const QString& file);
    // Removes attachment n and the store file it owns; later numbers move down.
    [[nodiscard]] bool DeleteAttachment(int n);
    // One item of attachment n (see AttachmentItem); invalid for a wrong n or item.
    QVariant GetAttachmentInfo(int n, int item) const;
    // Writes attachment n into folder under the safe form of name (the attachment's own name
    // when empty); an existing file is never replaced: "name (2).ext" is used instead.
    // Returns the path written, empty on failure.
    QString SaveAs(const QString& folder, const QString& name, int n) const;
    // Gives this message the attachments of source, for a new message: each is read from
    // where source keeps it and becomes this message's own file only when stored.
    void CloneAttachments(const CEmail& source);
    // The reply text: "On DATE, NAME wrote:" and the body with every line quoted by
    // quoteDepth times "> "; the body as it is for quoteDepth 0.
    QString CreateReplyBody(int quoteDepth) const;

    // Renders the message in Internet format (see WriteMessage); Date and Message-ID are
    // added to the message first when it has none. mailer names the sending program
    // (X-Mailer); empty for none. False when an attachment cannot be read (StreamError).
    [[nodiscard]] bool StreamStart(const QString& mailer = QString());
    // The next piece of the rendered message; empty at the end.
    QByteArray StreamOut();
    // The header of the rendered message (LF line ends), and why rendering failed.
    QString StreamHeader() const;
    QString StreamError() const { return m_streamError; }

private:
    friend class CStorage;

    CEmail(ParsedMessage&& parsed, qint64 rawSize, CStorage* storage);

    bool readContent(const MessageAttachment& attachment, QByteArray* content) const;
    // The message in Internet format. strict: fail on an unreadable attachment (else it
    // counts as empty).
    bool render(const MessageHeaderFields& fields, const QString& mailer, bool strict, QByteArray* out) const;

    CStorage* m_storage = nullptr;
    QString m_body;
    QString m_bodyHtml;
    QList<MessageAttachment> m_attachments;
    QByteArray m_stream;
    qsizetype m_streamPos = 0;
    mutable QString m_streamError;
};
