#pragma once

#include "platform/Export.h"

#include <QString>

// A file name and the folder it lies in. The folder ("path")
// ends in the directory separator, e.g. "/home/ann/.local/share/Orvex/orvexmail/".
class ORVEX_EXPORT FileSpec
{
public:
    FileSpec() = default;
    explicit FileSpec(const QString& fileName);
    FileSpec(const QString& fileName, const QString& path);

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    QString Path() const { return m_path; }
    // A folder; the separator is added when it does not end in one.
    void SetPath(const QString& path);
    // The folder followed by the file name.
    QString FullPath() const;

private:
    QString m_fileName;
    QString m_path;
};
