#include "store/EmailStore.h"

#include "platform/runtime/RunTime.h"

#include <QDir>

EmailStore::EmailStore(QObject* parent)
    : DbServer(FileSpec(TableName, WorkDir() + QDir::separator()), true, false, QStringLiteral("DBFCDX"), parent)
{
    SetLabel({QStringLiteral("EmailStore"), QStringLiteral("EmailStore"), QStringLiteral("EmailStore")});
}
