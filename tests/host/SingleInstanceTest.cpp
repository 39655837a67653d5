/*
 * Exercises SingleInstance, which lets one client own a data directory while later starts on that
 * directory pass their arguments over a local socket and exit. Tests drive it both in-process and
 * through the real host program started with QProcess, for which the fixture sets --data-dir and
 * the working directory. Each test gets its own XDG_RUNTIME_DIR, created with mode 0700 in SetUp
 * and restored in TearDown after any host still running has been killed. Further cases check where
 * the socket folder may be placed, that malformed requests are dropped, and what a later start
 * does when the owner was killed or does not answer.
 */
#include "SingleInstance.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtEndian>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The owner of the folders that another local user made.
constexpr uid_t AnotherUser = 4242;

// Joins with " | " so that a failed list comparison prints every element.
std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// Waits, running the event loop, until the condition holds; false when it never did.
bool eventually(const std::function<bool()>& condition)
{
    // The limit is thirty seconds. Between checks, events are processed for up to 20 ms and the
    // thread then sleeps 20 ms, so socket and process signals are still delivered while polling.
    const QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

class SingleInstanceTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // The sockets of this test's clients live in a runtime folder of its own.
        const QString runtime = tempPath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        // Owner-only mode matters here: the placement test further down shows that a runtime
        // folder with group or world access is not used for the socket.
        ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The old raw bytes are kept so that TearDown can put the value back.
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    void TearDown() override
    {
        // Each host is killed and then waited for, so no process outlives the test and keeps the
        // socket or the data directory busy for the next test.
        for (QProcess* host : {&m_running, &m_later}) {
            if (host->state() != QProcess::NotRunning) {
                host->kill();
                host->waitForFinished();
            }
        }
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
        TestEnvironment::TearDown();
    }

    // Starts the host program on the data directory (the test's when empty) with the
    // arguments given.
    void startHost(QProcess& host, const QStringList& arguments, const QString& workingDir = QString(),
                   const QString& data = QString())
    {
        host.setProgram(QStringLiteral(ORVEX_HOST_PROGRAM));
        // --data-dir always comes before the caller's arguments. An empty data argument means the
        // fixture's dataDir().
        host.setArguments(QStringList{QStringLiteral("--data-dir"), data.isEmpty() ? dataDir() : data} + arguments);
        // The working directory matters for relative --attach names, which the host resolves
        // against it.
        host.setWorkingDirectory(workingDir.isEmpty() ? dataDir() : workingDir);
        // Forwarded channels send the host's output straight to the test's own output instead of
        // buffering it in QProcess.
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start();
        // Only the launch is awaited here. The host may still be setting up its server afterwards,
        // which is why callers poll with clientListens.
        ASSERT_TRUE(host.waitForStarted());
    }

    // True once a client of the data directory answers on its socket.
    bool clientListens() const
    {
        // Makes a one-second connection attempt on the name ServerName derives for the data
        // directory. Success means some process is listening there.
        QLocalSocket probe;
        probe.connectToServer(SingleInstance::ServerName(dataDir()));
        return probe.waitForConnected(1000);
    }

    QProcess m_running;
    QProcess m_later;

private:
    QByteArray m_previousRuntime;
};

// Sets an environment variable (unsets it for nullopt) until the end of the scope.
class ScopedVariable
{
public:
    // Records whether the variable existed, and its old bytes, before changing it, so that the
    // destructor can tell an unset variable from an empty one.
    ScopedVariable(const char* name, const std::optional<QString>& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time at its own end of scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

// A folder as the test wants it: made, given mode and owner.
void makeFolder(const QString& path, mode_t mode, uid_t owner)
{
    // ASSERT here returns only from this helper; the calling test keeps running unless it checks
    // for a fatal failure.
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chmod(name.constData(), mode), 0) << path.toStdString();
    // Changing the owner to another uid needs root, which is why the test using this helper skips
    // without it.
    ASSERT_EQ(::chown(name.constData(), owner, owner), 0) << path.toStdString();
}

std::string folderState(const QString& path)
{
    // lstat is used rather than stat, so a symbolic link is described as itself and not as its
    // target.
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return path.toStdString() + " is missing";
    // The mode is printed in octal with the file-type bits masked off; for example, st_mode 040700
    // prints as 700.
    return QStringLiteral("%1: owner %2, mode %3, %4")
        .arg(path)
        .arg(status.st_uid)
        .arg(status.st_mode & 07777, 0, 8)
        .arg(S_ISDIR(status.st_mode) ? QStringLiteral("folder") : QStringLiteral("no folder"))
        .toStdString();
}

// What the client may take for the socket: a folder of this user that only this user may enter.
bool privateToThisUser(const QString& path)
{
    struct stat status = {};
    // Because lstat is used, a symlink fails even when it points at a suitable folder. The
    // permission bits must be exactly 0700, so 0750 and 0777 both fail.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

TEST_F(SingleInstanceTest, ALaterStartHandsItsMailsToTheRunningClientAndEnds)
{
    SingleInstance first(dataDir());
    // An empty argument list. First means this object now owns the data directory and serves its
    // socket.
    ASSERT_EQ(first.StartOrHandOver({}), SingleInstance::Start::First) << first.Problem().toStdString();
    EXPECT_TRUE(first.Problem().isEmpty());
    // The spy is attached after the server starts but before any later start, so no request can
    // arrive unobserved.
    QSignalSpy received(&first, &SingleInstance::ArgumentsReceived);

    const QString work = tempPath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString link = QStringLiteral("mailto:ann@example.org?subject=Hi&body=a%0D%0Ab");
    // notes.txt is relative to work, the later host's working directory, and not to the data
    // directory.
    startHost(m_later, {QStringLiteral("--attach"), QStringLiteral("notes.txt"), link}, work);
    ASSERT_TRUE(received.wait(30000));
    // The later start sends each attachment as --attach= followed by the absolute path resolved in
    // its own working directory, then the link unchanged, percent-escapes included.
    EXPECT_EQ(joined(received.first().first().toStringList()),
              joined({QStringLiteral("--attach=") + work + QStringLiteral("/notes.txt"), link}));
    ASSERT_TRUE(m_later.waitForFinished(30000));
    EXPECT_EQ(m_later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_later.exitCode(), 0);
    // A missing EMAIL.DBF shows that the handing-over process ended without opening the mail
    // tables of the data directory.
    EXPECT_FALSE(QFileInfo::exists(dataDir() + QStringLiteral("/EMAIL.DBF"))) << "the later start opened no table";
}

TEST_F(SingleInstanceTest, AnotherDataDirectoryIsAClientOfItsOwn)
{
    SingleInstance first(dataDir());
    ASSERT_EQ(first.StartOrHandOver({}), SingleInstance::Start::First);
    const QString other = tempPath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    SingleInstance second(other);
    // A different data directory yields a different server name, so this instance also starts as
    // First while the first one is serving.
    EXPECT_EQ(second.StartOrHandOver({QStringLiteral("mailto:ann@example.org")}), SingleInstance::Start::First)
        << second.Problem().toStdString();
    EXPECT_NE(SingleInstance::ServerName(other), SingleInstance::ServerName(dataDir()));
}

TEST_F(SingleInstanceTest, ARequestThatIsNoHandOverIsDropped)
{
    SingleInstance first(dataDir());
    ASSERT_EQ(first.StartOrHandOver({}), SingleInstance::Start::First);
    QSignalSpy received(&first, &SingleInstance::ArgumentsReceived);
    // Uses the same QDataStream encoding of a string and a string list as the request under test,
    // but with a different greeting string.
    QByteArray wrongGreeting;
    {
        QDataStream out(&wrongGreeting, QIODevice::WriteOnly);
        out << QStringLiteral("something else") << QStringList{QStringLiteral("mailto:ann@example.org")};
    }
    // Prefixes the payload with its size as a 4-byte big-endian number, so that only the greeting
    // is wrong.
    QByteArray wrongGreetingSize(sizeof(quint32), Qt::Uninitialized);
    qToBigEndian(quint32(wrongGreeting.size()), wrongGreetingSize.data());
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"oversized", QByteArray::fromHex("7fffffff") + QByteArray(64, 'x')},
        {"wrong greeting", wrongGreetingSize + wrongGreeting},
    };
    // The oversized case announces 0x7fffffff bytes but sends only 64. The server must close the
    // connection instead of waiting for the rest.
    for (const auto& c : cases) {
        QLocalSocket client;
        client.connectToServer(SingleInstance::ServerName(dataDir()));
        ASSERT_TRUE(client.waitForConnected(1000)) << c.name;
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        client.write(c.bytes);
        ASSERT_TRUE(closed.wait(30000)) << c.name;
        // A closed socket with nothing to read means no reply was sent, and the spy checked after
        // the loop shows no arguments were passed on.
        EXPECT_EQ(client.bytesAvailable(), 0) << c.name << ": no acceptance";
    }
    EXPECT_EQ(received.size(), 0);
}

TEST_F(SingleInstanceTest, TwoHostProgramsNeverShareADataDirectory)
{
    // Both processes are real host programs on the same data directory. The first must be
    // listening before the second starts, or the two could race to become First.
    startHost(m_running, {});
    ASSERT_TRUE(eventually([this] { return clientListens(); }));
    startHost(m_later, {QStringLiteral("mailto:ann@example.org")});
    ASSERT_TRUE(m_later.waitForFinished(30000));
    EXPECT_EQ(m_later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_later.exitCode(), 0);
    // The later host exits with code 0 while the first keeps running, so it handed over instead of
    // taking the directory.
    EXPECT_EQ(m_running.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, AKilledClientDoesNotBlockTheNextStart)
{
    startHost(m_running, {});
    ASSERT_TRUE(eventually([this] { return clientListens(); }));
    // On Unix, kill sends SIGKILL, so the host cannot remove its socket file; the assertion below
    // confirms the file was left behind.
    m_running.kill();
    ASSERT_TRUE(m_running.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo::exists(SingleInstance::ServerName(dataDir()))) << "the killed client left its socket behind";

    SingleInstance next(dataDir());
    // Despite the stale socket file, the new instance must become First with no Problem and then
    // serve a real later start.
    ASSERT_EQ(next.StartOrHandOver({}), SingleInstance::Start::First) << next.Problem().toStdString();
    EXPECT_TRUE(next.Problem().isEmpty()) << next.Problem().toStdString();
    QSignalSpy received(&next, &SingleInstance::ArgumentsReceived);
    startHost(m_later, {QStringLiteral("mailto:bob@example.org")});
    ASSERT_TRUE(received.wait(30000));
    EXPECT_EQ(joined(received.first().first().toStringList()), "mailto:bob@example.org");
    ASSERT_TRUE(m_later.waitForFinished(30000));
    EXPECT_EQ(m_later.exitCode(), 0);
}

} // namespace

namespace {

// Another local user may have made the folders where the socket could go, to listen there in
// the client's place: the socket goes only into a folder of this user that no one else
// may enter, and later starts still reach the client through it.
TEST_F(SingleInstanceTest, TheSocketLivesOnlyInAFolderOfThisUserThatNoOneElseMayEnter)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making folders of another user needs root";
    const QString temp = tempPath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    // TMPDIR and HOME point into the test's own temp area, so the shared temporary folder and the
    // home folder in these cases are ones the test made.
    const ScopedVariable tmpdir("TMPDIR", temp);
    const ScopedVariable home("HOME", tempPath(QStringLiteral("home")));
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("home"))));
    // USER may be empty under root. The name taken here builds the runtime- folder used by the
    // first case.
    const QString user = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER"));
    const QString theirs = tempPath(QStringLiteral("theirs"));
    const QString open = tempPath(QStringLiteral("open"));
    const QString readable = tempPath(QStringLiteral("readable"));
    const struct
    {
        const char* name;
        std::optional<QString> runtime; // XDG_RUNTIME_DIR, unset for nullopt
        QString unsafe;                 // the folder the socket must not go to
        mode_t mode;
        uid_t owner;
        // Each case gets its own data directory, so the servers of different cases never share a
        // name.
        QString data;
    } cases[] = {
        {"no runtime directory, the shared one made by another user", std::nullopt,
         temp + QStringLiteral("/runtime-") + user, 0700, AnotherUser, tempPath(QStringLiteral("data-a"))},
        {"runtime directory of another user", theirs, theirs, 0700, AnotherUser, tempPath(QStringLiteral("data-b"))},
        {"runtime directory open to everyone", open, open, 01777, ::geteuid(), tempPath(QStringLiteral("data-c"))},
        {"runtime directory readable by the group", readable, readable, 0750, ::geteuid(),
         tempPath(QStringLiteral("data-d"))},
        {"no runtime directory, the data directory's folder made by another user", std::nullopt,
         tempPath(QStringLiteral("data-e/handover")), 0700, AnotherUser, tempPath(QStringLiteral("data-e"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString& data = c.data;
        ASSERT_TRUE(QDir().mkpath(data));
        // The unsafe folder exists before XDG_RUNTIME_DIR is set, so it is already present when
        // ServerName picks a place.
        makeFolder(c.unsafe, c.mode, c.owner);
        const ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);

        const QString name = SingleInstance::ServerName(data);
        ASSERT_TRUE(QDir::isAbsolutePath(name)) << name.toStdString();
        // The socket's parent folder must be private to this user, must not be the prepared folder
        // even through links (hence the canonical comparison), and must not lie under the shared
        // temporary folder at all.
        const QString folder = QFileInfo(name).absolutePath();
        EXPECT_TRUE(privateToThisUser(folder)) << folderState(folder);
        EXPECT_NE(QFileInfo(folder).canonicalFilePath(), QFileInfo(c.unsafe).canonicalFilePath());
        EXPECT_FALSE(folder.startsWith(temp)) << folder.toStdString() << " is in the shared temporary folder";

        // Beyond its placement, a real hand-over through that folder must still work.
        SingleInstance first(data);
        ASSERT_EQ(first.StartOrHandOver({}), SingleInstance::Start::First);
        EXPECT_TRUE(first.Problem().isEmpty()) << first.Problem().toStdString();
        QSignalSpy received(&first, &SingleInstance::ArgumentsReceived);
        QProcess later;
        // The case's data directory serves as both data and working directory for the later host.
        startHost(later, {QStringLiteral("mailto:ann@example.org")}, data, data);
        ASSERT_TRUE(received.wait(30000));
        EXPECT_EQ(joined(received.first().first().toStringList()), "mailto:ann@example.org");
        ASSERT_TRUE(later.waitForFinished(30000));
        EXPECT_EQ(later.exitCode(), 0);
    }
}

// A client holds the data directory but nothing answers on its socket: the later start
// opens its own window rather than end with the mail it was asked for lost.
TEST_F(SingleInstanceTest, AStartThatCannotReachTheRunningClientOpensItsOwnWindow)
{
    // The test itself takes the exclusive flock on the lock file without serving a socket, so the
    // directory looks owned but nobody answers.
    const QByteArray lockPath = QFile::encodeName(dataDir() + QStringLiteral("/orvexmail.lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // LOCK_NB makes the assertion fail at once instead of hanging if something else already holds
    // the lock.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    // Watching the data directory lets the loop wake on each change instead of polling.
    QFileSystemWatcher watcher({dataDir()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    startHost(m_later, {QStringLiteral("mailto:ann@example.org")});
    const QString table = dataDir() + QStringLiteral("/EMAIL.DBF");
    // The loop ends when the table appears, when the host exits, or after 30 seconds with no
    // change in the directory.
    while (!QFileInfo::exists(table) && m_later.state() == QProcess::Running)
        if (!changed.wait(30000))
            break;
    EXPECT_TRUE(QFileInfo::exists(table)) << "the later start opened the mail tables";
    // A host that is still running has opened its own window instead of exiting after the failed
    // hand-over.
    EXPECT_EQ(m_later.state(), QProcess::Running) << "exit code " << m_later.exitCode();
    ::close(lock);
}

} // namespace
