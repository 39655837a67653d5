/*
 * Prepares each store test. It sets up a data directory holding the data files, a MyStorage in its
 * own Email folder published through the global MailStorage, and an EmailStore ordered by box and
 * date. TearDown undoes these steps in reverse order. Table errors reported during the test are
 * collected and fail it at teardown.
 */
#include "StoreFixture.h"

#include "store/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void StoreFixture::SetUp()
{
    TestEnvironment::SetUp();
    // The previous handler is kept so that TearDown can put it back; until then the text of every
    // table error lands in tableErrors.
    m_previousHandler = DbServer::SetErrorHandler([this](const DbError& error) { tableErrors.append(error.text()); });
    ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    const QString root = tempPath(QStringLiteral("Email"));
    ASSERT_TRUE(QDir().mkpath(root));
    m_storage = std::make_unique<MyStorage>(root);
    MailStorage = m_storage.get();
    m_store = std::make_unique<EmailStore>();
    ASSERT_TRUE(m_store->Used());
    ASSERT_TRUE(m_store->SetOrder(EmailStore::OrderBoxDate));
}

void StoreFixture::TearDown()
{
    m_store.reset();
    MailStorage = nullptr;
    m_storage.reset();
    DbServer::SetErrorHandler(m_previousHandler);
    EXPECT_TRUE(tableErrors.isEmpty()) << tableErrors.join(QLatin1Char('\n')).toStdString();
    TestEnvironment::TearDown();
}

QStringList StoreFixture::storeFiles() const
{
    return QDir(storeDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray StoreFixture::storedContent(const CEmail& message, int n) const
{
    const QString path = message.GetAttachmentInfo(n, CEmail::AttachPath).toString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), storeDir()) << path.toStdString();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QString StoreFixture::samplePath(const QString& name)
{
    // If ORVEX_SOURCE_DIR is unset, the prefix is empty and the path starts at /tests.
    return QString::fromLocal8Bit(qgetenv("ORVEX_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/mail/") + name;
}

QByteArray StoreFixture::sample(const QString& name)
{
    QFile file(samplePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}
