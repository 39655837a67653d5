#pragma once

#include "common/Container.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <memory>

// The client as the main-window benchmarks run it on the data directory that is the
// current folder: the settings of a quiet start (no check timer, no Inbox at start), the
// message file store, the mail index in its mailbox-and-date order and the open-window
// registry, each the module-wide one while this object lives.
class MainWindowBenchClient
{
public:
    MainWindowBenchClient();
    ~MainWindowBenchClient();
    MainWindowBenchClient(const MainWindowBenchClient&) = delete;
    MainWindowBenchClient& operator=(const MainWindowBenchClient&) = delete;

    // False when the mail index could not be opened in its order.
    bool Ready() const { return m_ready; }

private:
    MyStorage m_storage;
    std::unique_ptr<EmailStore> m_index;
    Container m_openWindows;
    bool m_ready = false;
};
