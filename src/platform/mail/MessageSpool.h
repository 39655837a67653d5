#pragma once

// Where a message goes while it is retrieved (internal to this folder): in memory up to a
// threshold, then in a temporary file of a directory, which is removed with the spool.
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
    QString error() const { return m_error; }

private:
    [[nodiscard]] bool moveToFile();
    [[nodiscard]] bool write(const QByteArray& bytes);
    // Notes why the file could not be created or written; false.
    bool fileFailed(const QString& verb);

    qint64 m_inMemory;
    QString m_directory;
    QByteArray m_bytes;
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_error;
};
