#pragma once

// Where a message goes while it is retrieved (internal to this folder): in memory up to a
// threshold, then in a temporary file of a directory, which is removed with the spool.
//
// A spool file is locked (flock) for as long as its spool lives, so that the files of a
// download that was killed can be told from those of a download that runs:
// RemoveLeftovers removes only spool files that nobody holds.
#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <memory>

class MessageSpool
{
public:
    MessageSpool(qint64 inMemory, const QString& directory);

    // Adds bytes; false when the temporary file cannot be written (see error).
    [[nodiscard]] bool append(const QByteArray& bytes);
    // Makes everything appended readable: the file is flushed. False on a write error.
    [[nodiscard]] bool close();

    bool inFile() const { return m_file != nullptr; }
    // What was appended, while it is in memory; the path of the file once it is not.
    const QByteArray& bytes() const { return m_bytes; }
    QString filePath() const;
    // How many bytes were appended.
    qint64 size() const { return m_size; }
    QString error() const { return m_error; }

    // Removes the spool files in directory that no running spool holds: the leftovers of a
    // download that ended without removing them. Other files stay.
    static void RemoveLeftovers(const QString& directory);

private:
    [[nodiscard]] bool moveToFile();
    [[nodiscard]] bool write(const QByteArray& bytes);
    [[nodiscard]] bool writePending();
    // Notes why the file could not be created or written; false.
    bool fileFailed(const QString& verb);

    qint64 m_inMemory;
    QString m_directory;
    QByteArray m_bytes;
    qint64 m_size = 0;
    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_pending; // appended, not yet written to the file
    QString m_error;
};
