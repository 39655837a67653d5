#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString Greeting = QStringLiteral("orvexmail hand-over 1");
const char Accepted = '\x06';
// A request is a 32-bit length and that many bytes; no command line comes near this.
constexpr quint32 MaxRequestSize = 1024 * 1024;
// How long a start waits for a client that holds the lock but does not listen yet.
constexpr int ConnectAttempts = 50;
constexpr int AttemptPauseMs = 100;
constexpr int AnswerWaitMs = 10000;

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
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
    const QFileInfo folder(dataDir);
    const QString path = folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath() : folder.canonicalFilePath();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex().left(32));
    const QString name = QStringLiteral("orvexmail-") + hash + QStringLiteral(".socket");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

SingleInstance::Start SingleInstance::StartOrHandOver(const QStringList& arguments)
{
    for (int attempt = 1;; ++attempt) {
        switch (TryLock()) {
        case Lock::Held:
            Listen();
            return Start::First;
        case Lock::Failed:
            return Start::Failed;
        case Lock::Busy:
            break;
        }
        QLocalSocket socket;
        socket.connectToServer(ServerName(m_dataDir));
        if (socket.waitForConnected(AnswerWaitMs)) {
            if (HandOver(socket, arguments))
                return Start::HandedOver;
            m_problem = QStringLiteral("The mail client that works with the data directory %1 did not take the request.")
                            .arg(QDir::toNativeSeparators(m_dataDir));
            return Start::Failed;
        }
        if (attempt == ConnectAttempts) {
            m_problem = QStringLiteral("Another mail client works with the data directory %1 and does not answer.")
                            .arg(QDir::toNativeSeparators(m_dataDir));
            return Start::Failed;
        }
        QThread::msleep(AttemptPauseMs);
    }
}

SingleInstance::Lock SingleInstance::TryLock()
{
    const QString path = QDir(m_dataDir).filePath(QStringLiteral("orvexmail.lock"));
    if (m_lockFd < 0)
        m_lockFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        m_problem = QStringLiteral("The lock file %1 cannot be opened: %2").arg(QDir::toNativeSeparators(path), SystemError());
        return Lock::Failed;
    }
    int result = 0;
    do
        result = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::Held;
    if (errno == EWOULDBLOCK)
        return Lock::Busy;
    m_problem = QStringLiteral("The lock file %1 cannot be locked: %2").arg(QDir::toNativeSeparators(path), SystemError());
    return Lock::Failed;
}

void SingleInstance::Listen()
{
    const QString name = ServerName(m_dataDir);
    // Holding the lock, this is the only client of the directory: a socket file that is
    // there was left by one that was killed.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        m_problem = QStringLiteral("Later starts cannot reach this one through %1: %2").arg(name, m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        }
    });
}

bool SingleInstance::HandOver(QLocalSocket& socket, const QStringList& arguments)
{
    socket.write(Request(arguments));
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
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 size = 0;
    socket->peek(reinterpret_cast<char*>(&size), sizeof size);
    size = qFromBigEndian(size);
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
    if (in.status() != QDataStream::Ok || greeting != Greeting) {
        socket->abort();
        return;
    }
    socket->putChar(Accepted);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT ArgumentsReceived(arguments);
}
