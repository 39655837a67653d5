/*
 * Stores messages in the mail table and finds them again: AddEmail writes a record and, for a
 * message with attachments, store files of its own, then StoreNew commits or HoldReceivedEmail
 * holds the change. A failure discards the record, removes the new files and leaves the reason in
 * m_storeError. A MessageRef names a record by number, generation and a fingerprint of six fields,
 * so GoToMessage can find it after renumbering.
 */
#include "store/EmailStore.h"

#include "platform/runtime/RunTime.h"
#include "store/MyStorage.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

EmailStore* MailIndex = nullptr;

namespace {

// Gives message new store files for all its attachments, also for those that already have
// files (a message stored twice, e.g. sent again after a failed send): each record owns its
// files, so deleting one record never takes another record's attachments.
bool storeOwnAttachments(CEmail& message)
{
    if (!MailStorage)
        return false;
    // Works on a copy: message is replaced only after the files were saved, so a failure leaves it
    // as it was.
    CEmail own = message;
    own.SetAttachmentInfo(QString());
    own.CloneAttachments(message);
    if (!MailStorage->SaveAttachments(own, false))
        return false;
    message = std::move(own);
    return true;
}

// Removes the store files that AddEmail wrote for message, which now names them.
void removeAttachmentFiles(CEmail& message, bool wroteFiles)
{
    if (!wroteFiles)
        return;
    // Goes from the last attachment to the first; a file that cannot be removed is logged and the
    // rest are still tried.
    for (int n = message.AttachmentCount(); n >= 1; --n)
        if (!message.DeleteAttachment(n))
            qWarning("A store file of a message that was not stored could not be removed");
}

} // namespace

EmailStore::EmailStore(QObject* parent)
    : DbServer(FileSpec(TableName, WorkDir() + QDir::separator()), true, false, QStringLiteral("DBFCDX"), parent)
{
    SetLabel({QStringLiteral("EmailStore"), QStringLiteral("EmailStore"), QStringLiteral("EmailStore")});
}

bool EmailStore::AddEmail(CEmail& message, const QString& mailbox, const QString& user, bool unread)
{
    m_storeError.clear();
    if (message.AttachmentCount() == 0)
        return appendRecord(message, mailbox, user, unread);
    CEmail stored = message;
    if (!storeOwnAttachments(stored)) {
        m_storeError =
            MailStorage ? MailStorage->LastError() : QStringLiteral("There is no store for attachment files.");
        return false;
    }
    // The record was not written, so the files just made for it are removed again.
    if (!appendRecord(stored, mailbox, user, unread)) {
        removeAttachmentFiles(stored, true);
        return false;
    }
    message = std::move(stored);
    return true;
}

bool EmailStore::appendRecord(const CEmail& message, const QString& mailbox, const QString& user, bool unread)
{
    using namespace EmailField;
    // One reading of the clock: the day and the time of a record always belong together.
    const QDateTime added = QDateTime::currentDateTime();
    const QString time = added.time().toString(QStringLiteral("hh:mm:ss"));
    // The chain stops at the first FieldPut that fails; only the first destination goes into To.
    bool written = Append() && FieldPut(BoxId, mailbox) && FieldPut(Date, added.date()) && FieldPut(Time, time) &&
                   FieldPut(User, user) && FieldPut(To, message.DestList().value(0)) &&
                   FieldPut(From, message.FromName()) && FieldPut(Unread, unread) &&
                   FieldPut(Subject, message.Subject()) && FieldPut(Priority, message.Priority()) &&
                   FieldPut(Size, message.Size()) && FieldPut(Header, message.MailHeader());
    if (written && !message.Body().isEmpty())
        written = FieldPut(Body, message.Body());
    if (written && !message.BodyHtml().isEmpty())
        written = FieldPut(BodyHtml, message.BodyHtml());
    if (written && message.AttachmentCount() > 0)
        written = FieldPut(HasAttachments, true) && FieldPut(Attachments, message.AttachmentInfo());
    // The pending record is discarded, so a half-written one is not left behind.
    if (!written) {
        m_storeError = LastError().text();
        DiscardChanges();
    }
    return written;
}

qint64 EmailStore::StoreNew(CEmail& message, const QString& mailbox, bool unread)
{
    CEmail stored = message;
    if (!AddEmail(stored, mailbox, AdminUser, unread))
        return 0;
    if (!Commit()) {
        m_storeError = LastError().text();
        DiscardChanges();
        // The record is gone, so the files AddEmail saved for it go too; a message without
        // attachments has none.
        removeAttachmentFiles(stored, stored.AttachmentCount() > 0);
        return 0;
    }
    message = stored;
    // The new record's number, the cursor still being on it; 0 means nothing was stored.
    return RecNo();
}

bool EmailStore::MakeDurable()
{
    // A record on the disk never names a file that is not.
    if (MailStorage && !MailStorage->SyncWrittenFiles()) {
        m_storeError = MailStorage->LastError();
        return false;
    }
    return FlushToDisk();
}

qint64 EmailStore::AddReceivedEmail(CEmail& message)
{
    return StoreNew(message, MailboxCode::Inbox, true);
}

bool EmailStore::HoldReceivedEmail(CEmail& message)
{
    if (!AddEmail(message, MailboxCode::Inbox, AdminUser, true))
        return false;
    // Hold is used instead of Commit; if it fails, the record and its files are undone as in
    // StoreNew.
    if (Hold())
        return true;
    m_storeError = LastError().text();
    DiscardChanges();
    removeAttachmentFiles(message, message.AttachmentCount() > 0);
    return false;
}

qint64 EmailStore::AddEmailForTransmission(CEmail& message)
{
    // The header info is set on the caller's message before it is copied, so it stays set even
    // when storing fails.
    message.SetHeaderInfo();
    return StoreNew(message, MailboxCode::Outbox, false);
}

QString EmailStore::Fingerprint() const
{
    using namespace EmailField;
    QStringList fields;
    for (const QString& field : {Date, Time, Size, From, To, Subject})
        fields.append(FieldGet(field).toString());
    // Joined with the control character 0x1f, so the boundaries between fields stay in the
    // fingerprint.
    return fields.join(QChar(0x1f));
}

MessageRef EmailStore::CurrentMessage() const
{
    MessageRef ref;
    // Past the end, on no record or on a deleted one, the ref stays null.
    if (Eof() || RecNo() <= 0 || Deleted())
        return ref;
    ref.m_recNo = RecNo();
    ref.m_generation = Generation();
    ref.m_fingerprint = Fingerprint();
    return ref;
}

MessageRef EmailStore::MessageAt(qint64 recNo)
{
    if (recNo <= 0 || !GoTo(recNo))
        return {};
    return CurrentMessage();
}

bool EmailStore::GoToMessage(MessageRef& ref)
{
    if (ref.IsNull())
        return false;
    const qint64 recNo =
        ref.m_generation == Generation() ? ref.m_recNo : RenumberedRecNo(ref.m_recNo, ref.m_generation);
    if (recNo <= 0 || !GoTo(recNo) || Deleted() || Fingerprint() != ref.m_fingerprint) {
        if (!Eof())
            static_cast<void>(GoTo(LastRec() + 1)); // there is no such record: past the end
        return false;
    }
    ref.m_recNo = recNo;
    ref.m_generation = Generation();
    return true;
}

QString EmailStore::ApplySentboxRules(const CEmail&) const
{
    // Every sent message goes to SentItems; the message is not looked at.
    return MailboxCode::SentItems;
}

QString EmailStore::ApplyInboxRules() const
{
    return MailboxCode::Inbox;
}

CEmail EmailStore::GetEMail() const
{
    CEmail message;
    // A part that cannot be read has been reported and shows as empty.
    static_cast<void>(ReadEMail(message));
    return message;
}

bool EmailStore::ReadEMail(CEmail& message) const
{
    using namespace EmailField;
    bool whole = true;
    const auto memo = [&](const QString& field) {
        const QVariant value = FieldGet(field);
        // A memo that cannot be read gives an invalid value; it makes the result false, but the
        // remaining parts are still read.
        whole = whole && value.isValid();
        return value.toString();
    };
    message = MailStorage ? MailStorage->CreateNewEmail() : CEmail();
    message.SetMailHeader(memo(Header));
    message.GetHeaderInfo();
    message.SetBody(memo(Body));
    message.SetBodyHtml(memo(BodyHtml));
    // The attachment list is read only when the record's flag says there are attachments.
    if (FieldGet(HasAttachments).toBool())
        message.SetAttachmentInfo(memo(Attachments));
    return whole;
}

bool EmailStore::Delete()
{
    using namespace EmailField;
    const bool hasAttachments = FieldGet(HasAttachments).toBool();
    const QString attachments = FieldGet(Attachments).toString();
    if (!DbServer::Delete())
        return false;
    if (hasAttachments && MailStorage) {
        CEmail stored = MailStorage->CreateNewEmail();
        stored.SetAttachmentInfo(attachments);
        // The record is deleted; a file that cannot be removed is named by no message.
        for (int n = stored.AttachmentCount(); n >= 1; --n)
            static_cast<void>(stored.DeleteAttachment(n));
    }
    return true;
}

qint64 EmailStore::MailSize() const
{
    return FieldGet(EmailField::Size).toLongLong();
}
