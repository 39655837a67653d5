#pragma once

// A retrieved message parsed on a worker thread while the session goes on with the
// connection and its owner stores the message before (internal to this folder).
//
// Only a message held in memory is parsed so: the job has its own copy of the bytes, and
// such a message keeps its attachments in memory, so that the parse touches nothing the
// session's thread uses (the store is only named in the message). The messages of all
// sessions are parsed on one thread, in the order they were given.
#include "platform/mail/CEmail.h"

#include <QByteArray>

#include <future>

class CStorage;

class ParseAhead
{
public:
    // Starts parsing raw, a whole message, bound to storage.
    ParseAhead(const QByteArray& raw, CStorage* storage);

    // Waits at most ms milliseconds; true once the message is parsed.
    bool wait(int ms) const;
    // The parsed message, once wait said true; what the parse threw is thrown here.
    CEmail take();

private:
    std::future<CEmail> m_parsed;
};
