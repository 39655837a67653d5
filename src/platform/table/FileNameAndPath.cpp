/*
 * Keeps a folder and a file name apart and joins them into one path on request.
 */
#include "platform/table/FileNameAndPath.h"

#include <QDir>

FileSpec::FileSpec(const QString& fileName)
    : m_fileName(fileName)
{
}

FileSpec::FileSpec(const QString& fileName, const QString& path)
    : m_fileName(fileName)
{
    SetPath(path);
}

void FileSpec::SetPath(const QString& path)
{
    m_path = path;
    // An empty path stays empty, so FullPath() then gives the bare file name.
    if (!m_path.isEmpty() && !m_path.endsWith(QLatin1Char('/')) && !m_path.endsWith(QDir::separator()))
        m_path += QDir::separator();
}

QString FileSpec::FullPath() const
{
    return m_path + m_fileName;
}
