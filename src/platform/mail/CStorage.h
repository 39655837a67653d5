#pragma once

#include "platform/Export.h"
#include "platform/mail/CEmail.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class DecodedFile;
class QFile;

// The message file store: one directory holding the attachment files of stored messages.
// Each file belongs to exactly one message, which names it in its attachment information;
// a file is named "<8 hex digits>_<safe attachment name>" so that names never clash and
// the type stays visible.
class ORVEX_EXPORT CStorage
{
public:
    explicit CStorage(const QString& directory);
    virtual ~CStorage();
    CStorage(const CStorage&) = delete;
    CStorage& operator=(const CStorage&) = delete;

    QString Directory() const { return m_directory; }

    // A new, empty message bound to this store.
    CEmail CreateNewEMail();

    // Writes every attachment of message that has no file of its own in the store yet as a
    // new file of the store; afterwards the message's AttachmentInfo names the files.
    // keepInMemory false drops the in-memory copies once written. False when a file could
    // not be written (LastError says why); attachments written before stay stored.
    [[nodiscard]] bool SaveAttachments(CEmail& message, bool keepInMemory);

    // A new, empty file of the store, open for writing in file, for the content of an
    // attachment named fileName that is decoded before its message is stored: the message
    // that holds it takes it in SaveAttachments, and it is removed when no message did.
    // Null when no file can be made (LastError says why).
    std::shared_ptr<DecodedFile> NewDecodedFile(const QString& fileName, QFile& file);

    // Full path of a store file; empty for anything but a plain file name.
    QString StoredPath(const QString& storedName) const;
    // Deletes one store file; true when it is gone (also when it was already missing).
    [[nodiscard]] bool DeleteStoredFile(const QString& storedName);

    // Makes the files written since the last call durable, then the directory that names
    // them: one pass for all of them, so that callers do it once per batch of messages.
    // False when one could not be synced (LastError says why); those are tried again on
    // the next call.
    [[nodiscard]] bool SyncWrittenFiles();

    QString LastError() const;

private:
    bool writeNewFile(const QString& fileName, const QByteArray& content, QString* storedName);
    // Creates a new file of the store under a free name for fileName, at path: its
    // descriptor, open for writing, or -1 (LastError says why).
    int createFile(const QString& fileName, QString* storedName, QString* path);
    // The store has the file at path under a name that must reach the disk.
    void noteWritten(const QString& path);

    bool makeDirectory();
    // Keeps why the last operation failed; an empty text clears it.
    void setLastError(const QString& error);

    QString m_directory;
    // A message read on another thread may make its decoded files while the store saves
    // another message here: what both may change is kept safe between threads.
    mutable std::mutex m_errorLock;
    QString m_lastError;
    QStringList m_unsynced;       // paths written since the last SyncWrittenFiles
    bool m_namesUnsynced = false; // the directory has entries that are not on the disk yet
    std::atomic<bool> m_directoryMade = false;
};
