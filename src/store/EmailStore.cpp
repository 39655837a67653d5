#include "store/EmailStore.h"

#include "platform/runtime/RunTime.h"
#include "store/MyStorage.h"

#include <QDate>
#include <QDir>

EmailStore* MailIndex = nullptr;

namespace {

// Gives message new store files for all its attachments, also for those that already have
// files (a message stored twice, e.g. sent again after a failed send): each record owns its
// files, so deleting one record never takes another record's attachments.
bool storeOwnAttachments(CEmail& message)
{
    if (!MailStorage)
        return false;
    CEmail own = message;
    own.SetAttachmentInfo(QString());
    own.CloneAttachments(message);
    if (!MailStorage->SaveAttachments(own, false))
        return false;
    message = own;
    return true;
}

} // namespace

EmailStore::EmailStore(QObject* parent)
    : DbServer(FileSpec(TableName, WorkDir() + QDir::separator()), true, false, QStringLiteral("DBFCDX"), parent)
{
    SetLabel({QStringLiteral("EmailStore"), QStringLiteral("EmailStore"), QStringLiteral("EmailStore")});
}

bool EmailStore::AddEmail(CEmail& message, const QString& mailbox, const QString& user, bool unread)
{
    using namespace EmailField;
    const bool hasAttachments = message.AttachmentCount() > 0;
    if (hasAttachments && !storeOwnAttachments(message))
        return false;
    const QString to = message.DestList().value(0);
    if (!Append())
        return false;
    bool written = FieldPut(BoxId, mailbox) && FieldPut(Date, QDate::currentDate()) && FieldPut(Time, TimeText()) &&
                   FieldPut(User, user) && FieldPut(To, to) && FieldPut(From, message.FromName()) &&
                   FieldPut(Unread, unread) && FieldPut(Subject, message.Subject()) &&
                   FieldPut(Priority, message.Priority()) && FieldPut(Size, message.Size()) &&
                   FieldPut(Header, message.MailHeader());
    if (written && !message.Body().isEmpty())
        written = FieldPut(Body, message.Body());
    if (written && !message.BodyHtml().isEmpty())
        written = FieldPut(BodyHtml, message.BodyHtml());
    if (written && hasAttachments)
        written = FieldPut(HasAttachments, true) && FieldPut(Attachments, message.AttachmentInfo());
    return written;
}

bool EmailStore::AddReceivedEmail(CEmail& message)
{
    return AddEmail(message, MailboxCode::Inbox, AdminUser, true) && Commit();
}

bool EmailStore::AddEmailForTransmission(CEmail& message)
{
    message.SetHeaderInfo();
    return AddEmail(message, MailboxCode::Outbox, AdminUser, false) && Commit();
}

QString EmailStore::ApplySentboxRules(const CEmail&) const
{
    return MailboxCode::SentItems;
}

QString EmailStore::ApplyInboxRules() const
{
    return MailboxCode::Inbox;
}

CEmail EmailStore::GetEMail() const
{
    using namespace EmailField;
    CEmail message = MailStorage ? MailStorage->CreateNewEmail() : CEmail();
    message.SetMailHeader(FieldGet(Header).toString());
    message.GetHeaderInfo();
    message.SetBody(FieldGet(Body).toString());
    message.SetBodyHtml(FieldGet(BodyHtml).toString());
    if (FieldGet(HasAttachments).toBool())
        message.SetAttachmentInfo(FieldGet(Attachments).toString());
    return message;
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
        for (int n = stored.AttachmentCount(); n >= 1; --n)
            stored.DeleteAttachment(n);
    }
    return true;
}

qint64 EmailStore::MailSize() const
{
    return FieldGet(EmailField::Size).toLongLong();
}
