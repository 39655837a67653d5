/*
 * Sets the settings for a quiet start, opens the index in box-and-date order, and installs
 * storage, index and window registry as module-wide objects, clearing them on destruction.
 */
#include "MainWindowBenchClient.h"

#include "settings/UserInfo.h"

MainWindowBenchClient::MainWindowBenchClient()
    : m_index(std::make_unique<EmailStore>())
{
    UserInfo.set(SlotFullName, QStringLiteral("Bench"));
    UserInfo.set(SlotCheckDelay, 0);
    UserInfo.set(SlotStartupInbox, false);
    MailStorage = &m_storage;
    m_ready = m_index->Used() && m_index->SetOrder(EmailStore::OrderBoxDate);
    MailIndex = m_index.get();
    OpenWindows = &m_openWindows;
}

MainWindowBenchClient::~MainWindowBenchClient()
{
    OpenWindows = nullptr;
    MailIndex = nullptr;
    MailStorage = nullptr;
}
