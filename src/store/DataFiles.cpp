#include "store/DataFiles.h"

#include "platform/gui/Prompter.h"
#include "platform/table/DbServer.h"
#include "store/EmailStore.h"

#include <QFileInfo>

namespace {

DbFieldSpec character(const QString& name, int length)
{
    return {name, QLatin1Char('C'), length, 0};
}

DbFieldSpec typed(const QString& name, char type, int length = 0)
{
    return {name, QLatin1Char(type), length, 0};
}

bool createIfMissing(const QString& folder, const QString& fileName, const QList<DbFieldSpec>& fields,
                     const QList<DbTagSpec>& tags)
{
    const FileSpec file(fileName, folder);
    if (QFileInfo::exists(file.FullPath()))
        return true;
    return DbServer::Create(file, fields, tags);
}

} // namespace

QList<DbFieldSpec> EmailTableFields()
{
    using namespace EmailField;
    return {
        character(BoxId, 5),    typed(Date, 'D'),         character(Time, 8),   character(User, 10),
        character(To, 160),     character(From, 128),     typed(Unread, 'L'),   character(Subject, 254),
        typed(Priority, 'N', 1), typed(Size, 'N', 10),    typed(Header, 'M'),   typed(Body, 'M'),
        typed(BodyHtml, 'M'),   typed(HasAttachments, 'L'), typed(Attachments, 'M'), typed(Sent, 'L'),
    };
}

QList<DbTagSpec> EmailTableTags()
{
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
    const bool email = createIfMissing(folder, EmailStore::TableName, EmailTableFields(), EmailTableTags());
    const bool contacts = createIfMissing(folder, QStringLiteral("CONTACTS.DBF"), ContactsTableFields(), ContactsTableTags());
    return email && contacts;
}

void ShowTableErrorsToUser()
{
    DbServer::SetErrorHandler([](const DbError& error) {
        Prompter::instance().errorBox(nullptr, QStringLiteral("Data File Error"), error.text());
    });
}
