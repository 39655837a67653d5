#pragma once

#include "AttachmentFixture.h"
#include "FakeMainWindow.h"
#include "ScriptedPrompter.h"

#include "common/Container.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <memory>

// The module-wide objects the message windows use, in the test's data directory: the mail
// index, the message store, the open-window registry and a connection that is always up;
// a fake main window; a scripted prompter whose temporary folder is the test's own.
class MessageWindowsFixture : public AttachmentFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores email in mailbox and returns its record number.
    qint64 storeIn(CEmail email, const QString& mailbox);
    // The message of a record, rebuilt.
    CEmail storedEmail(qint64 recNo);
    QString boxOf(qint64 recNo);
    qint64 recordCount();
    // Runs the deletions that closed windows asked for.
    static void flushDeletes();

    QString tempFolder() const { return m_tempFolder; }

    ScriptedPrompter m_prompter;
    FakeDialUp m_dialUp;
    Container m_windows;
    std::unique_ptr<MyStorage> m_mailStorage;
    std::unique_ptr<EmailStore> m_mailIndex;
    std::unique_ptr<FakeMainWindow> m_main;
    QString m_tempFolder;
};
