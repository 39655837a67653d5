/*
 * Drives the progress dialog's controls from the caller's loop: Count sets the total and restarts
 * the clock, StepIt and Position move the position and redraw the bar, percentage and
 * remaining-time line only when the whole percentage changes, and StepIt and UpdateText hand back
 * the cancel flag set by the button, Escape or a close request. Waiting events run at Show, at
 * ExecModal and, with AppExec on, at every update, so with AppExec off a Cancel click waits for
 * the next pass over events.
 */
#include "common/ProgressWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <limits>

namespace {

constexpr int kEndResult = 99;
constexpr quint64 kMax = std::numeric_limits<quint64>::max();

using Wide = unsigned __int128;

quint64 saturated(Wide value)
{
    return value > kMax ? kMax : static_cast<quint64>(value);
}

// position * 100 / count, at most 100.
quint64 percentOf(quint64 position, quint64 count)
{
    // A position at or beyond the count, including any position when the count is 0, reads as 100.
    if (position >= count)
        return 100;
    return static_cast<quint64>(Wide(position) * 100 / count);
}

// The linear estimate of the seconds still to run.
quint64 remainingSeconds(quint64 elapsed, quint64 percent)
{
    // At 0 % the estimate treats the progress as 1 %, elapsed * 100, instead of dividing by zero.
    if (percent == 0)
        return saturated(Wide(elapsed) * 100);
    // The total time is elapsed * 100 / percent: 30 s at 25 % gives 120 - 30 = 90 s left.
    return saturated(Wide(elapsed) * 100 / percent - elapsed);
}

QString twoDigits(quint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// "Time: hh:mm:ss"; the hours take as many digits as they need.
QString timeLine(quint64 seconds)
{
    // 3725 seconds gives "Time: 01:02:05".
    return QStringLiteral("Time: ") + twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds % 3600 / 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

} // namespace

ProgressWindow::ProgressWindow(QWidget* owner, const QString& caption, const QString& message, qint64 count)
    : ProgressWindow_Qz(owner)
{
    Percent(true);
    m_cancelled = false;
    m_cancelAllowed = true;
    m_processEvents = false;
    // The range starts at 1, so ShowBar(0) leaves the bar empty.
    oDCbarFeedback->setRange(1, 100);
    ShowBar(0);
    oDCtxtPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Time(true);
    if (!caption.isNull())
        setWindowTitle(caption);
    Message(message);
    Count(count);
    connect(oCCpshCancel, &QPushButton::clicked, this, &ProgressWindow::pshCancel);
}

ProgressWindow::~ProgressWindow() = default;

ProgressWindow& ProgressWindow::Message(const QString& text)
{
    if (!text.isNull())
        oDCtxtMessage->setText(text);
    DispatchIfWanted();
    return *this;
}

qint64 ProgressWindow::Count(qint64 count)
{
    if (count < 0)
        return count;
    m_position = 0;
    m_shownPercent = 0;
    ShowBar(0);
    // The percentage text goes back with the bar, so that a restarted count does not
    // show the end of the previous one.
    if (m_showPercent)
        ShowPercent();
    m_startTime = ClockSeconds();
    m_count = static_cast<quint64>(count);
    return count;
}

qint64 ProgressWindow::Position(qint64 position)
{
    // The cast is reached only for a non-negative position, so a negative one cannot wrap to a
    // huge value.
    if (position >= 0 && static_cast<quint64>(position) <= m_count) {
        m_position = static_cast<quint64>(position);
        StepIt(0);
    }
    return position;
}

bool ProgressWindow::StepIt(quint64 step)
{
    DispatchIfWanted();
    if (m_position < m_count) {
        // The addition saturates at the largest quint64 instead of wrapping.
        m_position = step > kMax - m_position ? kMax : m_position + step;
        const quint64 percent = percentOf(m_position, m_count);
        // Position 1 also redraws, so the first step of a count above 100 refreshes the display
        // even though it still shows 0 %.
        if (percent != m_shownPercent || m_position == 1) {
            m_shownPercent = percent;
            ShowBar(m_shownPercent);
            DispatchIfWanted();
            if (m_showPercent)
                ShowPercent();
            if (m_showTime)
                ShowRemaining();
        }
    }
    return !m_cancelled;
}

bool ProgressWindow::Percent(bool show)
{
    if (show)
        ShowPercent();
    else
        oDCtxtPercent->clear();
    m_showPercent = show;
    return show;
}

bool ProgressWindow::Time(bool show)
{
    m_startTime = ClockSeconds();
    oDCtxtFeedback->setText(timeLine(0));
    m_showTime = show;
    return show;
}

bool ProgressWindow::UpdateText(const QString& text)
{
    DispatchIfWanted();
    oDCtxtFeedback->setText(text);
    return !m_cancelled;
}

ProgressWindow& ProgressWindow::Cancel(bool allowed)
{
    m_cancelAllowed = allowed;
    if (!allowed) {
        oCCpshCancel->setEnabled(false);
        oCCpshCancel->hide();
    }
    return *this;
}

bool ProgressWindow::AppExec(bool processEvents)
{
    m_processEvents = processEvents;
    return processEvents;
}

QString ProgressWindow::AVIResource(const QString& clipName)
{
    // The old clip is detached from the label before it is deleted, so the label never holds a
    // freed movie.
    if (m_clip) {
        oDCAnimation->setMovie(nullptr);
        delete m_clip;
        m_clip = nullptr;
    }
    const QString path = QStringLiteral(":/clips/") + clipName + QStringLiteral(".gif");
    // A missing resource leaves m_clip null and the label without a movie; the name is still
    // returned.
    if (!clipName.isEmpty() && QFile::exists(path)) {
        m_clip = new QMovie(path, QByteArray(), this);
        oDCAnimation->setMovie(m_clip);
        m_clip->start();
    }
    return clipName;
}

ProgressWindow& ProgressWindow::Show()
{
    show();
    return ExecModal();
}

ProgressWindow& ProgressWindow::ExecModal()
{
    QCoreApplication::processEvents();
    return *this;
}

ProgressWindow& ProgressWindow::EndDialog()
{
    // Once done has set the result to 99, later calls skip it.
    if (result() != kEndResult)
        done(kEndResult);
    return *this;
}

void ProgressWindow::pshCancel()
{
    m_cancelled = true;
}

void ProgressWindow::reject()
{
    // With cancelling not allowed Escape does nothing, and the base reject is never called, so
    // Escape never closes the window.
    if (m_cancelAllowed)
        m_cancelled = true;
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    reject();
    // Ignoring the event keeps the window open; only EndDialog closes it.
    event->ignore();
}

quint64 ProgressWindow::ClockSeconds() const
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<quint64>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

void ProgressWindow::ShowBar(quint64 percent)
{
    // Below the bar's minimum of 1 the bar is reset to empty rather than given a value out of its
    // range.
    if (percent < static_cast<quint64>(oDCbarFeedback->minimum()))
        oDCbarFeedback->reset();
    else
        oDCbarFeedback->setValue(static_cast<int>(percent));
}

void ProgressWindow::ShowPercent()
{
    oDCtxtPercent->setText(QString::number(m_shownPercent) + QStringLiteral(" %"));
}

void ProgressWindow::ShowRemaining()
{
    const quint64 now = ClockSeconds();
    const quint64 elapsed = now >= m_startTime ? now - m_startTime : 0;
    const quint64 remaining = remainingSeconds(elapsed, m_shownPercent);
    if (remaining != m_shownRemaining) {
        oDCtxtFeedback->setText(timeLine(remaining));
        m_shownRemaining = remaining;
    }
}

void ProgressWindow::DispatchIfWanted()
{
    if (m_processEvents)
        QCoreApplication::processEvents();
}
