#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running client per data directory. The first start takes an exclusive lock on the
// file "orvexmail.lock" in the data directory and listens on a local socket named after
// that directory; a later start with the same directory finds the lock taken, hands its
// arguments to the running client over the socket and ends, so that two programs never
// work on one set of tables. A start with another data directory is a client of its own.
//
// The lock is a flock, which the system drops with the process however it ends; a socket
// file left behind by a killed client is removed by the next one that holds the lock.
//
// The socket only ever lives in a folder that belongs to this user and that no one else may
// enter (mode 0700), so that no other user can listen in the client's place: the runtime
// directory when it is such a folder, else the folder "handover" in the data directory,
// else ".orvexmail-handover" in the home folder (both made 0700 when missing).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Start {
        First,      // this is the data directory's client; later starts arrive as ArgumentsReceived
        HandedOver, // the running client took the arguments; this start ends
        Alone,      // a client holds the directory but cannot be reached: this start opens
                    // its own window, and Problem() says why
        Failed,     // none of these: Problem() says why
    };

    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the data directory's client, or hands the arguments to the one running. A
    // client that holds the lock but does not listen yet (it is just starting) is given a
    // few seconds. First with Problem() set: this is the client, but later starts cannot
    // reach it.
    [[nodiscard]] Start StartOrHandOver(const QStringList& arguments);
    QString Problem() const { return m_problem; }

    // The local socket name of a data directory's client: a path in a private folder (see
    // above); empty when there is no such folder.
    static QString ServerName(const QString& dataDir);

Q_SIGNALS:
    // A later start handed over its arguments.
    void ArgumentsReceived(const QStringList& arguments);

private:
    enum class Lock { Held, Busy, Failed };

    Lock TryLock();
    // Listens for later starts; sets Problem() when it cannot.
    void Listen();
    bool HandOver(QLocalSocket& socket, const QStringList& arguments);
    void ReadRequest(QLocalSocket* socket);

    QString m_dataDir;
    QString m_problem;
    QLocalServer* m_server = nullptr;
    int m_lockFd = -1;
};
