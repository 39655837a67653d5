#pragma once

#include "platform/Export.h"
#include "platform/mail/CStorage.h"

#include <QString>

// The client's message file store: the directory that keeps the attachment files of the
// stored messages. The directory is chosen once, at construction:
//
//   - when the default root exists and can be entered, its folder "Data" (created when
//     missing; a folder that cannot be created shows up at the first file operation);
//   - otherwise the working directory (WorkDir), silently.
//
// The default root is "C:\qz28\SAMPLES\Email", written with "/" as Qt takes on every
// platform. Where paths have no drive letters it names a folder "C:" below the current
// directory, which normally does not exist, so the store uses the working directory.
//
// The constructor enters the root and its "Data" folder to test them and returns to the
// current directory it found before it returns; nothing may depend on the process's current
// directory on another thread meanwhile.
class ORVEX_EXPORT MyStorage : public CStorage
{
public:
    static inline const QString DefaultRoot = QStringLiteral("C:/qz28/SAMPLES/Email");

    // root: the default root to try; only tests give another one.
    explicit MyStorage(const QString& root = DefaultRoot);

    // A new, empty message bound to this store. Every message the client composes,
    // rebuilds, imports or deletes is made here.
    CEmail CreateNewEmail();

private:
    // The store directory that the rule above picks for root, as an absolute path.
    static QString ChooseDirectory(const QString& root);
};

// The module-wide message file store. The host creates it before the main window and keeps
// it while any message bound to it lives; the library only reads it.
ORVEX_EXPORT extern MyStorage* MailStorage;
