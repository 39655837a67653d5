#pragma once

#include "platform/Export.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

// A repeating timer whose period may be longer than the int milliseconds a QTimer
// takes: a long period is covered by a chain of shorter single shots, so each tick still
// comes when the whole period has passed. Starting it again replaces the running period.
class ORVEX_EXPORT CheckTimer : public QObject
{
    Q_OBJECT

public:
    explicit CheckTimer(QObject* parent = nullptr);

    // Fires every periodMs milliseconds from now on; a period of 0 or less stops it.
    void Start(qint64 periodMs);
    void Stop();
    bool IsActive() const { return m_period > 0; }
    // The period in milliseconds; 0 when stopped.
    qint64 Period() const { return m_period; }
    // Milliseconds until the next tick; -1 when stopped.
    qint64 RemainingTime() const;
    // The interval of the single shot now running (at most INT_MAX); -1 when stopped.
    int ShotInterval() const { return m_shot.isActive() ? m_shot.interval() : -1; }

Q_SIGNALS:
    void timeout();

private:
    void armShot();
    void shotFired();

    QTimer m_shot;
    QDeadlineTimer m_due;
    qint64 m_period = 0;
};
