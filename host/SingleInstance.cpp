/*
 * Keeps one client per data directory with a flock on a lock file and a local socket through which
 * later starts pass on their arguments. StartOrHandOver tries the lock: the holder listens in
 * Listen and answers each request in ReadRequest, while a start that finds the lock busy connects,
 * sends a length-framed QDataStream request through HandOver and waits for one acknowledgement
 * byte. ServerName derives the socket path from the data directory in the same way on both sides.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The receiver refuses a request whose first string differs, so both sides must agree on this
// text; the single Accepted byte is the only answer.
const QString Greeting = QStringLiteral("orvexmail hand-over 1");
const char Accepted = '\x06';
// A request is a 32-bit length and that many bytes; no command line comes near this.
constexpr quint32 MaxRequestSize = 1024 * 1024;
// How long a start waits for a client that holds the lock but does not listen yet.
constexpr int ConnectAttempts = 50;
// 50 attempts 100 ms apart give a busy but silent client about five seconds; each connect, write
// or read waits at most AnswerWaitMs.
constexpr int AttemptPauseMs = 100;
constexpr int AnswerWaitMs = 10000;

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder, not a link to one, that belongs to this user and that only this user may enter.
bool IsPrivateFolder(const QString& path)
{
    struct stat status = {};
    // lstat rather than stat, so a symbolic link to a folder is refused; the permission bits must
    // be exactly 0700, so 0750 or 0711 fail.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

// The same, made when it is missing.
bool MadePrivateFolder(const QString& path)
{
    // An existing folder is accepted only if it already passes the check; its mode is not changed.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

QString SocketFileName(const QString& dataDir)
{
    const QFileInfo folder(dataDir);
    // The canonical path lets two spellings of one directory share a socket; it is empty for a
    // missing folder, hence the absolute path. 32 hex digits keep the name at a fixed 49
    // characters.
    const QString path = folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath() : folder.canonicalFilePath();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex().left(32));
    return QStringLiteral("orvexmail-") + hash + QStringLiteral(".socket");
}

// A socket's path must fit the system's socket address.
bool FitsSocketAddress(const QString& folder, const QString& fileName)
{
    // sun_path must also hold the terminating zero, hence strictly less than its size.
    return QFile::encodeName(QDir(folder).filePath(fileName)).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

// The private folder that holds the socket (see the class comment); empty when there is none.
QString SocketFolder(const QString& dataDir)
{
    const QString fileName = SocketFileName(dataDir);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime) && FitsSocketAddress(runtime, fileName))
        return runtime;
    // Tried in order and created on demand; a folder whose socket path would be too long is
    // skipped without being made.
    const QStringList fallbacks = {QDir(dataDir).absoluteFilePath(QStringLiteral("handover")),
                                   QDir::home().absoluteFilePath(QStringLiteral(".orvexmail-handover"))};
    for (const QString& folder : fallbacks)
        if (FitsSocketAddress(folder, fileName) && MadePrivateFolder(folder))
            return folder;
    return {};
}

QByteArray Request(const QStringList& arguments)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << Greeting << arguments;
    QByteArray framed(sizeof(quint32), Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), framed.data());
    return framed + payload;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , m_dataDir(dataDir)
{
}

SingleInstance::~SingleInstance()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::ServerName(const QString& dataDir)
{
    const QString folder = SocketFolder(dataDir);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(SocketFileName(dataDir));
}

SingleInstance::Start SingleInstance::StartOrHandOver(const QStringList& arguments)
{
    // The lock is retried on every attempt, so a start whose running client ends meanwhile becomes
    // First.
    for (int attempt = 1;; ++attempt) {
        switch (TryLock()) {
        case Lock::Held: Listen(); return Start::First;
        case Lock::Failed: return Start::Failed;
        case Lock::Busy: break;
        }
        const QString name = ServerName(m_dataDir);
        QLocalSocket socket;
        if (!name.isEmpty())
            socket.connectToServer(name);
        // Once connected, a refused request is Failed rather than Alone, since the client is
        // running and reachable.
        if (!name.isEmpty() && socket.waitForConnected(AnswerWaitMs)) {
            if (HandOver(socket, arguments))
                return Start::HandedOver;
            m_problem =
                QStringLiteral("The mail client that works with the data directory %1 did not take the request.")
                    .arg(QDir::toNativeSeparators(m_dataDir));
            return Start::Failed;
        }
        // An empty name cannot become reachable, so it ends the waiting at once.
        if (name.isEmpty() || attempt == ConnectAttempts) {
            m_problem = QStringLiteral("Another mail client works with the data directory %1 and cannot be reached; "
                                       "this one works on its own.")
                            .arg(QDir::toNativeSeparators(m_dataDir));
            return Start::Alone;
        }
        QThread::msleep(AttemptPauseMs);
    }
}

SingleInstance::Lock SingleInstance::TryLock()
{
    const QString path = QDir(m_dataDir).filePath(QStringLiteral("orvexmail.lock"));
    // Opened once and kept for the object's life, since the flock lives with the descriptor;
    // O_CLOEXEC keeps started programs from inheriting it.
    if (m_lockFd < 0)
        m_lockFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        m_problem =
            QStringLiteral("The lock file %1 cannot be opened: %2").arg(QDir::toNativeSeparators(path), SystemError());
        return Lock::Failed;
    }
    int result = 0;
    // Retried when a signal interrupts; EWOULDBLOCK from LOCK_NB means another process holds the
    // lock.
    do
        result = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::Held;
    if (errno == EWOULDBLOCK)
        return Lock::Busy;
    m_problem =
        QStringLiteral("The lock file %1 cannot be locked: %2").arg(QDir::toNativeSeparators(path), SystemError());
    return Lock::Failed;
}

void SingleInstance::Listen()
{
    // A failure here still leaves this start First, holding the lock, with Problem() saying why.
    const QString name = ServerName(m_dataDir);
    if (name.isEmpty()) {
        m_problem = QStringLiteral("Later starts cannot reach this one: neither the runtime directory, the data "
                                   "directory nor the home folder has a folder that only this user may enter.");
        return;
    }
    // Holding the lock, this is the only client of the directory: a socket file that is
    // there was left by one that was killed.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        m_problem =
            QStringLiteral("Later starts cannot reach this one through %1: %2").arg(name, m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // readyRead may come with only part of a request; ReadRequest then returns and waits
            // for more.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        }
    });
}

bool SingleInstance::HandOver(QLocalSocket& socket, const QStringList& arguments)
{
    socket.write(Request(arguments));
    // Each wait is bounded by AnswerWaitMs; a timeout or a closed socket makes the handover fail.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(AnswerWaitMs))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(AnswerWaitMs))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == Accepted;
}

void SingleInstance::ReadRequest(QLocalSocket* socket)
{
    // The length is only peeked, so it stays in the buffer until the whole request has arrived: a
    // size of 200 waits for 204 bytes.
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 size = 0;
    socket->peek(reinterpret_cast<char*>(&size), sizeof size);
    size = qFromBigEndian(size);
    // A declared size above MaxRequestSize aborts the connection before any payload is waited for.
    if (size > MaxRequestSize) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32) + size))
        return;
    socket->skip(sizeof(quint32));
    QDataStream in(socket->read(size));
    in.setVersion(QDataStream::Qt_6_0);
    QString greeting;
    QStringList arguments;
    in >> greeting >> arguments;
    // A malformed stream or a wrong greeting aborts without the Accepted byte, which HandOver sees
    // as a refusal.
    if (in.status() != QDataStream::Ok || greeting != Greeting) {
        socket->abort();
        return;
    }
    // The answer is flushed and the connection closed before the arguments are passed on.
    socket->putChar(Accepted);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT ArgumentsReceived(arguments);
}
