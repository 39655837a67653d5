#pragma once

#include "ScriptedPrompter.h"
#include "TestEnvironment.h"

#include "common/Container.h"
#include "platform/mail/CINetDial.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QDate>
#include <QString>

#include <memory>

class EmailWindowMain;

// One message row to put into the mail index.
struct StoredMail
{
    QString box;
    QString from;
    QString to;
    QString subject;
    bool unread = true;
    bool sent = false;
    QDate date = QDate(2026, 3, 14);
};

// A connection that is always there.
class AlwaysOnline : public CINetDial
{
public:
    bool VerifyConnection() override { return true; }
    bool HangUp() override { return true; }
};

// The module-wide objects as the host makes them (mail index in BOXDATE order, message
// store, window registry, an online connection, settings with a full name) on the test's data directory; the
// main window is made by window().
class MainWindowFixture : public TestEnvironment
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a record straight to the table; returns its record number.
    qint64 addMail(const StoredMail& mail);
    // The main window, made at the first call with the settings as they are then.
    EmailWindowMain& window();
    // Selects the folder of a mailbox code in the tree.
    void selectFolder(const QString& code);
    // Selects the rows of the list as shown (replacing the selection).
    void selectRows(const QList<int>& rows);
    // The record numbers the list shows, in its order, all rows read.
    QList<qint64> listedRecNos();
    // A field of a record, read through a cursor of the test's own.
    QVariant fieldOf(qint64 recNo, const QString& field);
    // The record numbers of a mailbox, in any order.
    QList<qint64> recordsIn(const QString& box);

    ScriptedPrompter prompter;

private:
    Container m_openWindows;
    AlwaysOnline m_dialUp;
    std::unique_ptr<MyStorage> m_storage;
    std::unique_ptr<EmailStore> m_index;
    std::unique_ptr<EmailWindowMain> m_window;
};
