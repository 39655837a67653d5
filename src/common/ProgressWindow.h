#pragma once

#include "common/ProgressWindow_Qz.h"

#include <QString>

class QCloseEvent;
class QMovie;

// The progress window of every long operation. It does not block its caller: the caller
// constructs it, picks a clip, calls Show (which returns at once), then does its work on
// the same thread, feeding progress with StepIt or Position and reading Cancel, and
// finally calls EndDialog.
//
//     ProgressWindow progress(owner, "Send Email", QString(), totalBytes);
//     progress.AVIResource("WebSendAVI");
//     progress.Show();
//     for (...) { progress.Message("Sending 1 of 3"); if (!progress.StepIt(bytes)) break; }
//     progress.EndDialog();
//
// An assignment of the window's properties is the call with one argument (Count(n),
// Position(n), Percent(b), Time(b), Cancel(b), AppExec(b), AVIResource(name)); the
// reading is the call without one (Position(), Cancel()).
//
// The controls carry the names of the template: txtMessage, txtFeedback (the time line),
// txtPercent, barFeedback (range 1..100, empty below 1), pshCancel and Animation.
//
// Count and position are unsigned 64-bit numbers, and every product is taken in 128 bits,
// so huge counts never overflow. The elapsed time comes from a monotonic clock in whole
// seconds, so an operation that runs past midnight or through a change of the system
// clock is timed correctly.
class ORVEX_EXPORT ProgressWindow : public ProgressWindow_Qz
{
    Q_OBJECT

public:
    // Shows "0 %" and "Time: 00:00:00". A null caption or message leaves that text as it is.
    explicit ProgressWindow(QWidget* owner = nullptr, const QString& caption = QString(),
                            const QString& message = QString(), qint64 count = 0);
    ~ProgressWindow() override;

    // Shows text in the message line unless it is null; then lets waiting events run when
    // AppExec is on.
    ProgressWindow& Message(const QString& text);
    // The total that makes 100 %. Restarts the position, the percentage and the clock.
    // A negative count changes nothing.
    qint64 Count(qint64 count);
    // Sets the position and refreshes the display as StepIt(0) does; a position outside
    // 0..count changes nothing.
    qint64 Position(qint64 position);
    quint64 Position() const { return m_position; }
    // Advances the position by step while it is below the count, and refreshes the bar,
    // the percentage and the remaining time when the whole percentage changes (and always
    // at position 1). True unless the user cancelled.
    bool StepIt(quint64 step);
    // Whether the percentage text is kept up to date; false empties it.
    bool Percent(bool show);
    // Restarts the clock and resets the time line to "Time: 00:00:00"; show says whether
    // the remaining time is kept up to date.
    bool Time(bool show);
    // Shows text in the time line. True unless the user cancelled.
    bool UpdateText(const QString& text);
    // Whether the user may cancel. False also disables and hides the Cancel button (true
    // does not show it again).
    ProgressWindow& Cancel(bool allowed);
    // Whether the user asked to stop. Once set, it stays set.
    bool Cancel() const { return m_cancelled; }
    // Whether every update lets waiting events run.
    bool AppExec(bool processEvents);
    // Plays the clip of that name: "FileCopyAVI", "WebReceiveAVI" or "WebSendAVI". An
    // unknown name leaves the animation empty.
    QString AVIResource(const QString& clipName);

    // Shows the window and lets the waiting events run once; returns at once.
    ProgressWindow& Show();
    // One pass over the waiting events.
    ProgressWindow& ExecModal();
    // Closes the window with result 99; a second call does nothing.
    ProgressWindow& EndDialog();

public Q_SLOTS:
    // The Cancel button: the user asks to stop.
    void pshCancel();
    // Escape (the dialog's cancel command): counts as Cancel while cancelling is allowed.
    // The window stays open; the caller ends it.
    void reject() override;

protected:
    // A close request from the window system is treated like Escape and refused.
    void closeEvent(QCloseEvent* event) override;
    // The clock the estimate is timed with, in whole seconds. Tests replace it.
    virtual quint64 ClockSeconds() const;

private:
    void ShowBar(quint64 percent);
    void ShowPercent();
    void ShowRemaining();
    void DispatchIfWanted();

    quint64 m_count = 0;
    quint64 m_position = 0;
    quint64 m_startTime = 0;
    quint64 m_shownPercent = 0;
    quint64 m_shownRemaining = 0;
    bool m_cancelled = false;
    bool m_showPercent = true;
    bool m_cancelAllowed = true;
    bool m_showTime = true;
    bool m_processEvents = false;
    QMovie* m_clip = nullptr;
};
