#include "TransferFixture.h"

#include "settings/PopAccount.h"
#include "transfer/PopSession.h"

#include <optional>

namespace {

class PopSessionTest : public TransferFixture
{ };

// The session logs on with the account's credentials; Quit ends it with QUIT and says
// whether the server confirmed it, and a scope left without Quit drops the connection
// without QUIT, so that no deletion it marked takes effect.
TEST_F(PopSessionTest, EndsWithQuitOnlyWhenAsked)
{
    const struct
    {
        const char* name;
        std::optional<QByteArray> quitAnswer; // none: the scope ends without Quit
    } rows[] = {
        {"confirmed", QByteArray("+OK bye")},
        {"refused", QByteArray("-ERR cannot update")},
        {"left without Quit", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeMailServer server;
        logOnScript(server);
        // A QUIT after a scope left without it would be a line sent during the stall.
        if (row.quitAnswer)
            server.expect("QUIT").send(*row.quitAnswer);
        else
            server.stall();
        server.start();
        usePop(server.hostAndPort());
        {
            PopSession session(&m_window, PopAccountFromSettings());
            ASSERT_TRUE(session.LogOn());
            if (row.quitAnswer) {
                EXPECT_EQ(session.Quit(), row.quitAnswer->startsWith("+OK"));
            }
        }
        server.finish();
    }
}

} // namespace
