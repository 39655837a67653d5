/*
 * Picks the message file store's directory at construction by entering the root and its Data
 * folder, then restores the current directory; also defines the module-wide MailStorage pointer.
 */
#include "store/MyStorage.h"

#include "platform/runtime/RunTime.h"

#include <QDir>

MyStorage* MailStorage = nullptr;

MyStorage::MyStorage(const QString& root)
    : CStorage(ChooseDirectory(root))
{
}

CEmail MyStorage::CreateNewEmail()
{
    return CEmail(this);
}

QString MyStorage::ChooseDirectory(const QString& root)
{
    const QString remembered = QDir::currentPath();
    if (!QDir::setCurrent(root))
        return WorkDir();
    const QString data = QDir::currentPath() + QStringLiteral("/Data");
    if (!QDir::setCurrent(data))
        MakePrivateFolders(data);
    QDir::setCurrent(remembered);
    return data;
}
