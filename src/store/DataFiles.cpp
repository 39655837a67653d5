/*
 * Describes the email and contacts tables as field and tag lists and creates whichever of them is
 * missing in a folder, forcing new files and the folder's entries to the disk. It also routes
 * table-layer errors to a GUI error box.
 */
#include "store/DataFiles.h"

#include "platform/gui/Prompter.h"
#include "platform/runtime/FileSync.h"
#include "platform/table/DbServer.h"
#include "store/EmailStore.h"

#include <QDir>
#include <QFileInfo>

namespace {

DbFieldSpec character(const QString& name, int length)
{
    return {name, QLatin1Char('C'), length, 0};
}

DbFieldSpec typed(const QString& name, char type, int length = 0)
{
    // Date, logical and memo fields take the default length 0; only the numeric fields pass one.
    return {name, QLatin1Char(type), length, 0};
}

// Forces the table's files (table, memo and index) to the disk.
bool syncTableFiles(const QString& tablePath)
{
    const QFileInfo table(tablePath);
    const QString base = table.dir().filePath(table.completeBaseName());
    bool synced = true;
    // The sync is called before the &&, so every file is synced even after one fails, and the
    // result is false if any fails.
    for (const QString& suffix : {QStringLiteral(".DBF"), QStringLiteral(".FPT"), QStringLiteral(".CDX")})
        synced = FileSync::File(base + suffix) && synced;
    return synced;
}

// created: set when the table was made now.
bool createIfMissing(const QString& folder, const QString& fileName, const QList<DbFieldSpec>& fields,
                     const QList<DbTagSpec>& tags, bool* created)
{
    const FileSpec file(fileName, folder);
    // An existing table is left as it is, without checking its fields, and does not set created.
    if (QFileInfo::exists(file.FullPath()))
        return true;
    if (!DbServer::Create(file, fields, tags))
        return false;
    *created = true;
    // created is set before the sync, so the folder is still synced when syncing the new files
    // fails.
    return syncTableFiles(file.FullPath());
}

} // namespace

QList<DbFieldSpec> EmailTableFields()
{
    using namespace EmailField;
    return {
        character(BoxId, 5),     typed(Date, 'D'),           character(Time, 8),      character(User, 10),
        character(To, 160),      character(From, 128),       typed(Unread, 'L'),      character(Subject, 254),
        typed(Priority, 'N', 1), typed(Size, 'N', 10),       typed(Header, 'M'),      typed(Body, 'M'),
        typed(BodyHtml, 'M'),    typed(HasAttachments, 'L'), typed(Attachments, 'M'), typed(Sent, 'L'),
    };
}

QList<DbTagSpec> EmailTableTags()
{
    // Orders records by mailbox code, then by the date as DTOS text, so one mailbox's messages lie
    // together in date order.
    return {{EmailStore::OrderBoxDate, QStringLiteral("BOXID+DTOS(E_DATE)")}};
}

QList<DbFieldSpec> ContactsTableFields()
{
    return {
        character(QStringLiteral("CONTACT"), 60), character(QStringLiteral("COMPANY"), 60),
        character(QStringLiteral("STREET"), 60),  character(QStringLiteral("CITY"), 40),
        character(QStringLiteral("STATE"), 30),   character(QStringLiteral("PHONE"), 30),
        character(QStringLiteral("FAX"), 30),     character(QStringLiteral("MOBILE"), 30),
        character(QStringLiteral("EMAIL"), 100),
    };
}

QList<DbTagSpec> ContactsTableTags()
{
    return {{QStringLiteral("CONTACT"), QStringLiteral("CONTACT")}};
}

bool CreateMissingDataFiles(const QString& folder)
{
    bool created = false;
    // Both tables are tried even when the first fails, and both share one created flag.
    const bool email = createIfMissing(folder, EmailStore::TableName, EmailTableFields(), EmailTableTags(), &created);
    const bool contacts =
        createIfMissing(folder, QStringLiteral("CONTACTS.DBF"), ContactsTableFields(), ContactsTableTags(), &created);
    // The new tables' names survive a power loss only with the folder's entries.
    const bool named = !created || FileSync::Folder(folder);
    return email && contacts && named;
}

void ShowTableErrorsToUser()
{
    // Replaces the table layer's handler; the box has no parent window.
    DbServer::SetErrorHandler([](const DbError& error) {
        Prompter::instance().errorBox(nullptr, QStringLiteral("Data File Error"), error.text());
    });
}
