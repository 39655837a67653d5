#include "platform/mail/ParseAhead.h"

#include <QThreadPool>

#include <chrono>
#include <memory>

namespace {

// One thread, so that the messages are parsed in the order they were given and the parse
// takes one core at most beside the session's thread.
class ParseThread : public QThreadPool
{
public:
    ParseThread() { setMaxThreadCount(1); }
};

QThreadPool& parseThread()
{
    static ParseThread pool;
    return pool;
}

} // namespace

ParseAhead::ParseAhead(const QByteArray& raw, CStorage* storage)
{
    auto job = std::make_shared<std::packaged_task<CEmail()>>([raw, storage] { return CEmail(raw, storage); });
    m_parsed = job->get_future();
    parseThread().start([job] { (*job)(); });
}

bool ParseAhead::wait(int ms) const
{
    return m_parsed.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

CEmail ParseAhead::take()
{
    return m_parsed.get();
}
