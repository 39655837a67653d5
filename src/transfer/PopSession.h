#pragma once

#include "platform/Export.h"
#include "settings/PopAccount.h"
#include "transfer/MyPop.h"

class QObject;

// One POP3 session of a download, from the log-on to its end, as a scope: whatever is left
// of the connection when the scope ends is dropped without QUIT, so that a flow that
// leaves early never applies the deletions it marked. Quit ends the session the one way
// that applies them.
class ORVEX_EXPORT PopSession
{
public:
    // statusOwner: takes the session's status reports (see SessionOwner); account: whose
    // mail, on which server.
    PopSession(QObject* statusOwner, const PopAccount& account);
    ~PopSession();
    PopSession(const PopSession&) = delete;
    PopSession& operator=(const PopSession&) = delete;

    // Logs on with the account. When the server's certificate was refused, the user is
    // shown it and asked whether to trust it; once trusted, the log-on is tried again.
    [[nodiscard]] bool LogOn();
    // QUIT, which makes the server remove what DELE marked; false when the server did not
    // confirm it (then it removed nothing).
    [[nodiscard]] bool Quit();

    MyPop& Pop() { return m_pop; }
    const PopAccount& Account() const { return m_account; }

private:
    PopAccount m_account;
    MyPop m_pop;
};
