#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

// True when an event that waits in the queue before call() is dispatched during it.
template <class Call> bool dispatchesWaitingEvents(Call call)
{
    QObject context;
    bool dispatched = false;
    QMetaObject::invokeMethod(
        &context, [&dispatched] { dispatched = true; }, Qt::QueuedConnection);
    call();
    const bool duringCall = dispatched;
    QCoreApplication::processEvents();
    EXPECT_TRUE(dispatched) << "the probe event reaches its receiver at all";
    return duringCall;
}
