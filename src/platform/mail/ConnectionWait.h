#pragma once

// How long an operation of a session may wait for the server (internal to this folder).
#include <QtGlobal>

struct ConnectionWait
{
    // The longest wait: by default the longest silence, a span in which nothing moves.
    qint64 limitMs = 0;
    // The limit counts from the start of the wait however much moves: an answer must be
    // complete within it.
    bool fromStart = false;
    // The session's throughput floor applies (see SessionLimits): right while data flows,
    // wrong while the server prepares an answer.
    bool floor = true;
};
