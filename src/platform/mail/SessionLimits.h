#pragma once

#include <QtGlobal>

// How much a server may cost a session in memory and time before the session gives up.
// The defaults suit real servers; tests set small values.
struct SessionLimits
{
    // While an operation runs, at least floorBytes must go over the connection in every
    // span of floorWindowMs, else it fails as timed out. The idle time-out alone never
    // ends a server that trickles a byte every few seconds.
    qint64 floorBytes = 1024;
    qint64 floorWindowMs = 60 * 1000;
    // A retrieved message is held in memory up to this size; beyond it, it goes to a
    // temporary file in the store's directory that is removed once the message is parsed.
    qint64 messageInMemory = 16 * 1024 * 1024;
    // The largest message GetMail accepts.
    qint64 largestMessage = 1024 * 1024 * 1024;
    // The largest answer that is not a message: a reply, a listing, a header.
    qint64 largestReply = 64 * 1024 * 1024;
};
