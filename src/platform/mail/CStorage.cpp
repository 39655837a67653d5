#include "platform/mail/CStorage.h"

#include "platform/mail/AttachmentNames.h"
#include "platform/mail/DecodedFile.h"
#include "platform/runtime/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

CStorage::CStorage(const QString& directory)
    : m_directory(QDir::cleanPath(QDir(directory).absolutePath()))
{
}

CStorage::~CStorage() = default;

CEmail CStorage::CreateNewEMail()
{
    return CEmail(this);
}

QString CStorage::StoredPath(const QString& storedName) const
{
    if (!IsSafeStoredName(storedName))
        return {};
    return QDir(m_directory).filePath(storedName);
}

bool CStorage::DeleteStoredFile(const QString& storedName)
{
    const QString path = StoredPath(storedName);
    if (path.isEmpty())
        return false;
    return !QFile::exists(path) || QFile::remove(path);
}

QString CStorage::LastError() const
{
    const std::lock_guard<std::mutex> hold(m_errorLock);
    return m_lastError;
}

void CStorage::setLastError(const QString& error)
{
    const std::lock_guard<std::mutex> hold(m_errorLock);
    m_lastError = error;
}

bool CStorage::makeDirectory()
{
    if (!m_directoryMade)
        m_directoryMade = QFileInfo(m_directory).isDir() || QDir().mkpath(m_directory);
    return m_directoryMade;
}

bool CStorage::openNewFile(const QString& fileName, QFile& file, QString* storedName)
{
    if (!makeDirectory()) {
        setLastError(QStringLiteral("Cannot create the folder %1").arg(m_directory));
        return false;
    }
    for (int attempt = 0; attempt < 32; ++attempt) {
        const QString name = SafeStoredName(
            QStringLiteral("%1_").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')), fileName);
        file.setFileName(QDir(m_directory).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (file.exists())
                continue;
            if (!QFileInfo(m_directory).isDir()) {
                // Removed behind the store's back: made again.
                m_directoryMade = false;
                if (makeDirectory())
                    continue;
            }
            setLastError(QStringLiteral("Cannot create a file in %1: %2").arg(m_directory, file.errorString()));
            return false;
        }
        *storedName = name;
        return true;
    }
    setLastError(QStringLiteral("Cannot find a free file name in %1").arg(m_directory));
    return false;
}

void CStorage::noteWritten(const QString& path)
{
    m_unsynced.append(path);
    m_namesUnsynced = true;
}

bool CStorage::writeNewFile(const QString& fileName, const QByteArray& content, QString* storedName)
{
    QFile file;
    if (!openNewFile(fileName, file, storedName))
        return false;
    if (file.write(content) != content.size() || !file.flush()) {
        setLastError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
        file.remove();
        return false;
    }
    FileSync::StartWriting(file.handle());
    noteWritten(file.fileName());
    return true;
}

std::shared_ptr<DecodedFile> CStorage::NewDecodedFile(const QString& fileName, QFile& file)
{
    QString storedName;
    if (!openNewFile(fileName, file, &storedName))
        return nullptr;
    return std::make_shared<DecodedFile>(this, storedName, file.fileName());
}

bool CStorage::SaveAttachments(CEmail& message, bool keepInMemory)
{
    setLastError(QString());
    for (MessageAttachment& attachment : message.m_attachments) {
        if (!attachment.storedName.isEmpty() && message.m_storage == this)
            continue;
        if (attachment.decoded && attachment.decoded->Take(this)) {
            attachment.storedName = attachment.decoded->StoredName();
            noteWritten(attachment.decoded->Path());
            attachment.decoded.reset();
            attachment.sourcePath.clear();
            continue;
        }
        QByteArray content;
        if (!message.readContent(attachment, &content)) {
            setLastError(QStringLiteral("The attachment \"%1\" cannot be read.").arg(attachment.fileName));
            return false;
        }
        QString storedName;
        if (!writeNewFile(attachment.fileName, content, &storedName))
            return false;
        attachment.storedName = storedName;
        attachment.decoded.reset();
        attachment.sourcePath.clear();
        attachment.size = content.size();
        attachment.inMemory = keepInMemory;
        attachment.data = keepInMemory ? content : QByteArray();
    }
    message.m_storage = this;
    return true;
}

bool CStorage::SyncWrittenFiles()
{
    while (!m_unsynced.isEmpty()) {
        if (!FileSync::File(m_unsynced.constFirst())) {
            setLastError(QStringLiteral("Cannot write %1 to the disk").arg(m_unsynced.constFirst()));
            return false;
        }
        m_unsynced.removeFirst();
    }
    if (m_namesUnsynced && !FileSync::Folder(m_directory)) {
        setLastError(QStringLiteral("Cannot write the folder %1 to the disk").arg(m_directory));
        return false;
    }
    m_namesUnsynced = false;
    return true;
}
