#include "platform/mail/MessageSpool.h"

#include <QDir>

MessageSpool::MessageSpool(qint64 inMemory, const QString& directory)
    : m_inMemory(inMemory)
    , m_directory(directory)
{
}

bool MessageSpool::append(const QByteArray& bytes)
{
    if (m_file)
        return write(bytes);
    m_bytes += bytes;
    return m_bytes.size() <= m_inMemory || moveToFile();
}

bool MessageSpool::moveToFile()
{
    m_file = std::make_unique<QTemporaryFile>(QDir(m_directory).filePath(QStringLiteral("retrieving-XXXXXX.eml")));
    if (!m_file->open())
        return fileFailed(QStringLiteral("created"));
    const QByteArray held = std::exchange(m_bytes, QByteArray());
    return write(held);
}

bool MessageSpool::write(const QByteArray& bytes)
{
    return m_file->write(bytes) == bytes.size() || fileFailed(QStringLiteral("written"));
}

bool MessageSpool::close()
{
    return !m_file || m_file->flush() || fileFailed(QStringLiteral("written"));
}

bool MessageSpool::fileFailed(const QString& verb)
{
    m_error = QStringLiteral("a temporary file in %1 cannot be %2 (%3)")
                  .arg(QDir::toNativeSeparators(m_directory), verb, m_file->errorString());
    return false;
}

QString MessageSpool::filePath() const
{
    return m_file ? m_file->fileName() : QString();
}
