#include "SingleInstance.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtEndian>

#include <functional>

namespace {

std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// Waits, running the event loop, until the condition holds; false when it never did.
bool eventually(const std::function<bool()>& condition)
{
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
        ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    void TearDown() override
    {
        for (QProcess* host : {&m_running, &m_later}) {
            if (host->state() != QProcess::NotRunning) {
                host->kill();
                host->waitForFinished();
            }
        }
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
        TestEnvironment::TearDown();
    }

    // Starts the host program on the test's data directory with the arguments given.
    void startHost(QProcess& host, const QStringList& arguments, const QString& workingDir = QString())
    {
        host.setProgram(QStringLiteral(ORVEX_HOST_PROGRAM));
        host.setArguments(QStringList{QStringLiteral("--data-dir"), dataDir()} + arguments);
        host.setWorkingDirectory(workingDir.isEmpty() ? dataDir() : workingDir);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start();
        ASSERT_TRUE(host.waitForStarted());
    }

    // True once a client of the data directory answers on its socket.
    bool clientListens() const
    {
        QLocalSocket probe;
        probe.connectToServer(SingleInstance::ServerName(dataDir()));
        return probe.waitForConnected(1000);
    }

    QProcess m_running;
    QProcess m_later;

private:
    QByteArray m_previousRuntime;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsMailsToTheRunningClientAndEnds)
{
    SingleInstance first(dataDir());
    ASSERT_EQ(first.StartOrHandOver({}), SingleInstance::Start::First) << first.Problem().toStdString();
    EXPECT_TRUE(first.Problem().isEmpty());
    QSignalSpy received(&first, &SingleInstance::ArgumentsReceived);

    const QString work = tempPath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString link = QStringLiteral("mailto:ann@example.org?subject=Hi&body=a%0D%0Ab");
    startHost(m_later, {QStringLiteral("--attach"), QStringLiteral("notes.txt"), link}, work);
    ASSERT_TRUE(received.wait(30000));
    EXPECT_EQ(joined(received.first().first().toStringList()),
              joined({QStringLiteral("--attach=") + work + QStringLiteral("/notes.txt"), link}));
    ASSERT_TRUE(m_later.waitForFinished(30000));
    EXPECT_EQ(m_later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_later.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(dataDir() + QStringLiteral("/EMAIL.DBF"))) << "the later start opened no table";
}

TEST_F(SingleInstanceTest, AnotherDataDirectoryIsAClientOfItsOwn)
{
    SingleInstance first(dataDir());
    ASSERT_EQ(first.StartOrHandOver({}), SingleInstance::Start::First);
    const QString other = tempPath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    SingleInstance second(other);
    EXPECT_EQ(second.StartOrHandOver({QStringLiteral("mailto:ann@example.org")}), SingleInstance::Start::First)
        << second.Problem().toStdString();
    EXPECT_NE(SingleInstance::ServerName(other), SingleInstance::ServerName(dataDir()));
}

TEST_F(SingleInstanceTest, ARequestThatIsNoHandOverIsDropped)
{
    SingleInstance first(dataDir());
    ASSERT_EQ(first.StartOrHandOver({}), SingleInstance::Start::First);
    QSignalSpy received(&first, &SingleInstance::ArgumentsReceived);
    QByteArray wrongGreeting;
    {
        QDataStream out(&wrongGreeting, QIODevice::WriteOnly);
        out << QStringLiteral("something else") << QStringList{QStringLiteral("mailto:ann@example.org")};
    }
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
    for (const auto& c : cases) {
        QLocalSocket client;
        client.connectToServer(SingleInstance::ServerName(dataDir()));
        ASSERT_TRUE(client.waitForConnected(1000)) << c.name;
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        client.write(c.bytes);
        ASSERT_TRUE(closed.wait(30000)) << c.name;
        EXPECT_EQ(client.bytesAvailable(), 0) << c.name << ": no acceptance";
    }
    EXPECT_EQ(received.size(), 0);
}

TEST_F(SingleInstanceTest, TwoHostProgramsNeverShareADataDirectory)
{
    startHost(m_running, {});
    ASSERT_TRUE(eventually([this] { return clientListens(); }));
    startHost(m_later, {QStringLiteral("mailto:ann@example.org")});
    ASSERT_TRUE(m_later.waitForFinished(30000));
    EXPECT_EQ(m_later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_later.exitCode(), 0);
    EXPECT_EQ(m_running.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, AKilledClientDoesNotBlockTheNextStart)
{
    startHost(m_running, {});
    ASSERT_TRUE(eventually([this] { return clientListens(); }));
    m_running.kill();
    ASSERT_TRUE(m_running.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo::exists(SingleInstance::ServerName(dataDir()))) << "the killed client left its socket behind";

    SingleInstance next(dataDir());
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
