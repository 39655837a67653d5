/*
 * Keeps attachment files in one directory, each under a name made of 8 random hex digits and the
 * attachment's name. createFile makes each file exclusively under a fresh name, writeNewFile fills
 * and closes it, and NewDecodedFile hands the open descriptor to a QFile for content decoded
 * later. SaveAttachments gives every attachment of a message a store file: it takes over a decoded
 * file when it can, else it reads the content and writes a new file. Each new path is queued by
 * noteWritten, and SyncWrittenFiles later flushes the files and then the directory in one pass.
 */
#include "platform/mail/CStorage.h"

#include "platform/mail/AttachmentNames.h"
#include "platform/mail/DecodedFile.h"
#include "platform/runtime/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of content to fd: 0, or the error that stopped it.
int writeAll(int fd, const QByteArray& content)
{
    // write may take fewer bytes than asked, so data and left advance by what actually went until
    // nothing is left.
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        // A signal interrupted the call before anything was written, so the same write is tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A zero count for a nonzero request would make the loop spin forever, so it is reported
        // as EIO.
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
}

} // namespace

// The directory is made absolute against the current directory and cleaned, so "a/../store"
// becomes "<cwd>/store" and every path built from it has one form.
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
    // Names that IsSafeStoredName rejects give an empty path, which callers such as
    // DeleteStoredFile take as failure.
    if (!IsSafeStoredName(storedName))
        return {};
    return QDir(m_directory).filePath(storedName);
}

bool CStorage::DeleteStoredFile(const QString& storedName)
{
    const QString path = StoredPath(storedName);
    if (path.isEmpty())
        return false;
    // A file already absent counts as deleted; otherwise the result is that of the removal.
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
    // Only success is kept: a failure leaves m_directoryMade false, so the next call tries again.
    if (!m_directoryMade)
        m_directoryMade = QFileInfo(m_directory).isDir() || QDir().mkpath(m_directory);
    return m_directoryMade;
}

// Made with O_EXCL, which never follows a link at the name: a name that exists, as a file
// or a link, is never opened, and another is drawn.
int CStorage::createFile(const QString& fileName, QString* storedName, QString* path)
{
    if (!makeDirectory()) {
        setLastError(QStringLiteral("Cannot create the folder %1").arg(m_directory));
        return -1;
    }
    const QDir directory(m_directory);
    // Each attempt draws a fresh 32-bit value written as 8 zero-padded lowercase hex digits, e.g.
    // 0x3f2a gives "00003f2a_" before the safe name.
    for (int attempt = 0; attempt < 32; ++attempt) {
        const QString name = SafeStoredName(
            QStringLiteral("%1_").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')), fileName);
        *path = directory.filePath(name);
        // Mode 0600 keeps the file to its owner, and O_CLOEXEC keeps the descriptor out of child
        // processes.
        const int fd = ::open(QFile::encodeName(*path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            *storedName = name;
            return fd;
        }
        const int error = errno;
        // The name is taken, so another is drawn.
        if (error == EEXIST)
            continue;
        // The directory vanished after it was made: the flag is reset and it is made again, and
        // the retry uses up one of the 32 attempts.
        if (error == ENOENT && !QFileInfo(m_directory).isDir()) {
            // Removed behind the store's back: made again.
            m_directoryMade = false;
            if (makeDirectory())
                continue;
        }
        // Any other error ends the search at once.
        setLastError(QStringLiteral("Cannot create a file in %1: %2").arg(m_directory, qt_error_string(error)));
        return -1;
    }
    setLastError(QStringLiteral("Cannot find a free file name in %1").arg(m_directory));
    return -1;
}

void CStorage::noteWritten(const QString& path)
{
    // The directory entry is new as well, so the directory must be synced along with the file.
    m_unsynced.append(path);
    m_namesUnsynced = true;
}

bool CStorage::writeNewFile(const QString& fileName, const QByteArray& content, QString* storedName)
{
    QString path;
    const int fd = createFile(fileName, storedName, &path);
    if (fd < 0)
        return false;
    // FileSync::StartWriting is called only when the whole content was written.
    int error = writeAll(fd, content);
    if (error == 0)
        FileSync::StartWriting(fd);
    // A failing close is reported only when no earlier error exists, so the first failure is the
    // one shown.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // On any failure the partly written file is unlinked and never queued for syncing.
    if (error != 0) {
        setLastError(QStringLiteral("Cannot write %1: %2").arg(path, qt_error_string(error)));
        ::unlink(QFile::encodeName(path).constData());
        return false;
    }
    noteWritten(path);
    return true;
}

std::shared_ptr<DecodedFile> CStorage::NewDecodedFile(const QString& fileName, QFile& file)
{
    QString storedName;
    QString path;
    const int fd = createFile(fileName, &storedName, &path);
    if (fd < 0)
        return nullptr;
    // With AutoCloseHandle the QFile closes fd when it is closed; when the open fails, the
    // descriptor is closed here and the empty file removed.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        setLastError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return nullptr;
    }
    // The file is not queued here; SaveAttachments queues it once a message takes it.
    return std::make_shared<DecodedFile>(this, storedName, path);
}

bool CStorage::SaveAttachments(CEmail& message, bool keepInMemory)
{
    // Cleared first, so a success does not leave an earlier error behind.
    setLastError(QString());
    for (MessageAttachment& attachment : message.m_attachments) {
        // Only files already in this store are skipped; an attachment stored in another store is
        // written again here.
        if (!attachment.storedName.isEmpty() && message.m_storage == this)
            continue;
        // Taking over the decoded file needs no copy of its content; only its path is queued for
        // syncing.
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
        // A failure returns at once: files written for earlier attachments stay, and the message
        // keeps its earlier store.
        if (!writeNewFile(attachment.fileName, content, &storedName))
            return false;
        attachment.storedName = storedName;
        attachment.decoded.reset();
        attachment.sourcePath.clear();
        attachment.size = content.size();
        attachment.inMemory = keepInMemory;
        // With keepInMemory false the content is dropped once it is on disk.
        attachment.data = keepInMemory ? content : QByteArray();
    }
    // The message is bound only after every attachment has a file here.
    message.m_storage = this;
    return true;
}

bool CStorage::SyncWrittenFiles()
{
    // A path leaves the queue only once it is synced, so a failure keeps it and every later path
    // for the next call.
    while (!m_unsynced.isEmpty()) {
        if (!FileSync::File(m_unsynced.constFirst())) {
            setLastError(QStringLiteral("Cannot write %1 to the disk").arg(m_unsynced.constFirst()));
            return false;
        }
        m_unsynced.removeFirst();
    }
    // The directory is synced after the files, and only when entries were added since the last
    // successful call.
    if (m_namesUnsynced && !FileSync::Folder(m_directory)) {
        setLastError(QStringLiteral("Cannot write the folder %1 to the disk").arg(m_directory));
        return false;
    }
    m_namesUnsynced = false;
    return true;
}
