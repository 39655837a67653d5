#pragma once

#include "TestEnvironment.h"

#include "platform/table/DbServer.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// A data directory with a fresh EMAIL.DBF, the module-wide MailStorage in a folder of its
// own (so that it holds nothing but attachment files), and an EmailStore on the table.
// Any error of the table layer fails the test.
class StoreFixture : public TestEnvironment
{
protected:
    void SetUp() override;
    void TearDown() override;

    EmailStore& store() { return *m_store; }
    QString storeDir() const { return MailStorage->Directory(); }
    // The files of the message store, sorted.
    QStringList storeFiles() const;
    // The stored file of attachment n of message, checked to lie inside the store.
    QByteArray storedContent(const CEmail& message, int n) const;
    // A sample message of tests/fixtures/mail.
    static QByteArray sample(const QString& name);
    static QString samplePath(const QString& name);

    QStringList tableErrors;

private:
    std::unique_ptr<MyStorage> m_storage;
    std::unique_ptr<EmailStore> m_store;
    DbServer::ErrorHandler m_previousHandler;
};
