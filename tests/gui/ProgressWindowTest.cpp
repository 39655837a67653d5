/*
 * Tests ProgressWindow through its public calls and through its child widgets, which are looked up
 * by object name: the message, percent and time labels, the bar and the cancel button.
 * ClockedProgressWindow supplies the clock, so the remaining-time estimate can be checked exactly.
 * The estimate is elapsed * 100 / percent - elapsed, and elapsed * 100 at 0 %. Further cases cover
 * positions at and past the count, 64-bit counts with saturating arithmetic, the percent and time
 * switches, cancelling, modal showing, event dispatch during updates and the animation clips.
 */
#include "TestEnvironment.h"

#include "common/ProgressWindow.h"

#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

// A progress window timed by a clock the test sets.
class ClockedProgressWindow : public ProgressWindow
{
public:
    using ProgressWindow::ProgressWindow;
    // The seconds the window reads as the current time. Tests change it between calls to set the
    // elapsed time.
    quint64 now = 0;

protected:
    // Replaces the clock the window uses both for its start time and for its estimates.
    quint64 ClockSeconds() const override { return now; }
};

QString labelText(const QWidget& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    // A missing label yields a marker text, so a comparison with the expected text fails instead
    // of crashing.
    return label ? label->text() : QStringLiteral("<no label>");
}

QString percentText(const QWidget& window)
{
    return labelText(window, "txtPercent");
}

QString timeText(const QWidget& window)
{
    return labelText(window, "txtFeedback");
}

// 0 for an empty bar, else its value.
int barPosition(const QWidget& window)
{
    const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("barFeedback"));
    // The bar's minimum is 1, so the value a reset QProgressBar holds (minimum - 1) reads as 0.
    return bar->value() < bar->minimum() ? 0 : bar->value();
}

QPushButton* cancelButton(const QWidget& window)
{
    return window.findChild<QPushButton*>(QStringLiteral("pshCancel"));
}

class ProgressWindowTest : public TestEnvironment
{ };

} // namespace

TEST_F(ProgressWindowTest, StartsWithCaptionMessageZeroPercentAndZeroTime)
{
    // A count of 12 is given, but nothing has been stepped yet, so the window shows 0 % and zero
    // time.
    ProgressWindow window(nullptr, QStringLiteral("Downloading Email Headers"),
                          QStringLiteral("Logging on to mail server..."), 12);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Downloading Email Headers"));
    EXPECT_EQ(labelText(window, "txtMessage"), QStringLiteral("Logging on to mail server..."));
    EXPECT_EQ(percentText(window), QStringLiteral("0 %"));
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:00:00"));
    EXPECT_EQ(barPosition(window), 0);
    EXPECT_EQ(window.Position(), 0u);
    EXPECT_FALSE(window.Cancel());

    const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("barFeedback"));
    // The range is 1..100, which is why barPosition maps an empty bar to 0.
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Laufbalken 1-100%"));
    EXPECT_EQ(cancelButton(window)->text(), QStringLiteral("&Cancel"));
    EXPECT_FALSE(cancelButton(window)->isHidden());
    EXPECT_EQ(labelText(window, "txtPercent").isEmpty(), false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowSystemMenuHint));

    // A default-constructed window has an empty caption and message.
    ProgressWindow plain;
    EXPECT_TRUE(plain.windowTitle().isEmpty());
    EXPECT_TRUE(labelText(plain, "txtMessage").isEmpty());
}

TEST_F(ProgressWindowTest, OneByOneCountRefreshesAtTheFirstUnitAndThenOnEveryWholePercent)
{
    ClockedProgressWindow window;
    window.now = 1000;
    // Count starts the clock at 1000. With a count of 200, every whole percent takes two steps.
    window.Count(200);
    window.now = 1010;

    // Position 1 is still 0 %, yet the display is refreshed: the estimate appears.
    EXPECT_TRUE(window.StepIt(1));
    EXPECT_EQ(percentText(window), QStringLiteral("0 %"));
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:16:40")); // 10 s at 0 %: 10 * 100
    EXPECT_EQ(barPosition(window), 0);

    window.StepIt(1); // 1 %
    EXPECT_EQ(percentText(window), QStringLiteral("1 %"));
    EXPECT_EQ(barPosition(window), 1);
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:16:30")); // 10 * 100 / 1 - 10

    window.now = 1020;
    window.StepIt(1); // still 1 %: nothing is refreshed
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:16:30"));
    window.StepIt(1); // 2 %
    EXPECT_EQ(percentText(window), QStringLiteral("2 %"));
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:16:20")); // 20 * 100 / 2 - 20
    // Four steps of 1 out of 200 are 2 %.
    EXPECT_EQ(window.Position(), 4u);
}

TEST_F(ProgressWindowTest, PositionAndStepsAtAndBeyondTheCount)
{
    ProgressWindow window(nullptr, QString(), QString(), 10);
    window.StepIt(3);
    // Three of ten is 30 %, and the bar shows the same value.
    EXPECT_EQ(percentText(window), QStringLiteral("30 %"));
    EXPECT_EQ(barPosition(window), 30);

    // Reaching the count through Position leaves the display where it was.
    EXPECT_EQ(window.Position(10), 10);
    EXPECT_EQ(window.Position(), 10u);
    EXPECT_EQ(percentText(window), QStringLiteral("30 %"));
    EXPECT_EQ(barPosition(window), 30);
    // And stepping on does nothing but report the cancel state.
    EXPECT_TRUE(window.StepIt(5));
    EXPECT_EQ(window.Position(), 10u);
    EXPECT_EQ(barPosition(window), 30);

    // Outside 0..count nothing changes.
    window.Position(11);
    window.Position(-1);
    EXPECT_EQ(window.Position(), 10u);

    // Position 5 is inside the range and refreshes the display: 50 %.
    window.Position(5);
    EXPECT_EQ(percentText(window), QStringLiteral("50 %"));
    // A step past the count shows 100 %.
    window.StepIt(40);
    // The position is not clamped to the count: 5 + 40 gives 45 of 10.
    EXPECT_EQ(window.Position(), 45u);
    EXPECT_EQ(percentText(window), QStringLiteral("100 %"));
    EXPECT_EQ(barPosition(window), 100);
}

TEST_F(ProgressWindowTest, ZeroOrNegativeCountChangesNothing)
{
    ProgressWindow window;
    // Without a count, StepIt only reports that nothing is cancelled, and the position stays 0.
    EXPECT_TRUE(window.StepIt(7));
    EXPECT_EQ(window.Position(), 0u);
    EXPECT_EQ(percentText(window), QStringLiteral("0 %"));

    window.Count(4);
    window.StepIt(2);
    // Count(-3) returns its argument but keeps the count of 4, so position 2 and 50 % stay as they
    // were.
    EXPECT_EQ(window.Count(-3), -3);
    EXPECT_EQ(window.Position(), 2u);
    EXPECT_EQ(percentText(window), QStringLiteral("50 %"));
}

TEST_F(ProgressWindowTest, NewCountRestartsPositionBarPercentageAndClock)
{
    ClockedProgressWindow window;
    window.now = 50;
    window.Count(4);
    // Four of four reaches 100 % before the count is replaced.
    window.StepIt(4);
    ASSERT_EQ(percentText(window), QStringLiteral("100 %"));

    window.now = 500;
    // A new count, read at time 500, clears the position, bar and percent and restarts the clock
    // at 500.
    window.Count(10);
    EXPECT_EQ(window.Position(), 0u);
    EXPECT_EQ(barPosition(window), 0);
    EXPECT_EQ(percentText(window), QStringLiteral("0 %"));
    window.now = 520;
    window.StepIt(5);
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:00:20")); // 20 s for the first half
}

TEST_F(ProgressWindowTest, HugeCountsAndPositionsStayExact)
{
    struct Case
    {
        qint64 count;
        qint64 position;
        const char* percent;
    };
    // The percent is position * 100 / count, truncated and computed without overflow. For example,
    // 3000000000 * 100 needs more than 32 bits. Near the qint64 maximum the result is still exact:
    // max / 100 * 99 lies just below 99 % and shows 98 %, and max - 1 shows 99 %.
    const Case cases[] = {
        {4000000000LL, 3000000000LL, "75 %"}, // position * 100 needs more than 32 bits
        {4294967295LL, 42949673LL, "1 %"},
        {1LL << 40, 1LL << 39, "50 %"}, // beyond 32 bits altogether
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() / 100 * 99, "98 %"},
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() - 1, "99 %"},
    };
    for (const Case& c : cases) {
        ProgressWindow window(nullptr, QString(), QString(), c.count);
        window.Position(c.position);
        EXPECT_EQ(percentText(window), QString::fromLatin1(c.percent)) << c.count << " " << c.position;
    }

    // A step that would run past the largest position stops there.
    ProgressWindow window(nullptr, QString(), QString(), std::numeric_limits<qint64>::max());
    window.StepIt(5);
    // 5 plus the largest quint64 saturates at that maximum instead of wrapping. The position then
    // lies past the count, so the window shows 100 %.
    window.StepIt(std::numeric_limits<quint64>::max());
    EXPECT_EQ(window.Position(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(percentText(window), QStringLiteral("100 %"));
}

TEST_F(ProgressWindowTest, RemainingTimeForLongAndHugeElapsedTimes)
{
    struct Case
    {
        quint64 elapsed;
        qint64 position; // of 100
        const char* line;
    };
    // With position p out of 100, the time is elapsed * 100 / p - elapsed, printed as
    // hours:minutes:seconds with as many hour digits as needed. For example, 45296 s at 50 %:
    // 45296 * 100 / 50 - 45296 = 45296 s = 12:34:56. In the last case the shown value is the
    // largest quint64, which is 5124095576030431 hours and 15 seconds.
    const Case cases[] = {
        {3600, 1, "Time: 99:00:00"},  // 99 hours
        {4000, 1, "Time: 110:00:00"}, // 100 hours and more take the digits they need
        {45296, 50, "Time: 12:34:56"},
        {42949673, 1, "Time: 1181116:00:27"}, // elapsed * 100 needs more than 32 bits
        {1000000000000000ULL, 1, "Time: 27500000000000:00:00"},
        {std::numeric_limits<quint64>::max() / 2, 1, "Time: 5124095576030431:00:15"}, // saturated
    };
    for (const Case& c : cases) {
        ClockedProgressWindow window;
        window.Count(100);
        window.now = c.elapsed;
        window.Position(c.position);
        EXPECT_EQ(timeText(window), QString::fromLatin1(c.line)) << c.elapsed;
    }

    // At 0 % the estimate is elapsed * 100, which saturates rather than wraps.
    ClockedProgressWindow window;
    // Stepping 1 of 1000 leaves the window at 0 %, the case where the estimate is elapsed * 100.
    window.Count(1000);
    window.now = std::numeric_limits<quint64>::max();
    window.StepIt(1);
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 5124095576030431:00:15"));
}

TEST_F(ProgressWindowTest, ClockReadingBelowTheStartCountsAsNoTimeElapsed)
{
    // A clock that went back (as a time of day does at midnight) must not produce a
    // wrapped-around estimate.
    ClockedProgressWindow window;
    window.now = 86390;
    window.Count(100);
    window.now = 20;
    // The clock reads 20 after starting at 86390, so the elapsed time counts as 0 and the estimate
    // reads 00:00:00.
    window.StepIt(10);
    EXPECT_EQ(percentText(window), QStringLiteral("10 %"));
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:00:00"));
    window.now = 40; // 20 s after the start that the clock went back to would still read nothing
    window.StepIt(10);
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:00:00"));
}

TEST_F(ProgressWindowTest, PercentAndTimeSwitches)
{
    ClockedProgressWindow window;
    window.Count(10);
    window.now = 30;
    // Five of ten after 30 s: 30 * 100 / 50 - 30 = 30 s.
    window.StepIt(5);
    ASSERT_EQ(timeText(window), QStringLiteral("Time: 00:00:30"));

    // Percent(false) and Time(false) return the new state, blank the percent label and zero the
    // time line, while the bar keeps moving.
    EXPECT_FALSE(window.Percent(false));
    EXPECT_TRUE(percentText(window).isEmpty());
    EXPECT_FALSE(window.Time(false));
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:00:00"));
    window.now = 90;
    window.StepIt(3);
    EXPECT_TRUE(percentText(window).isEmpty());
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:00:00"));
    // Three more steps give 8 of 10, so the bar stands at 80.
    EXPECT_EQ(barPosition(window), 80);

    // Turning percent back on shows the current 80 % at once, without waiting for a step.
    EXPECT_TRUE(window.Percent(true));
    EXPECT_EQ(percentText(window), QStringLiteral("80 %"));
    EXPECT_TRUE(window.Time(true)); // the clock starts again at 90
    window.now = 100;
    window.StepIt(1);
    EXPECT_EQ(timeText(window), QStringLiteral("Time: 00:00:01")); // 10 * 100 / 90 - 10
}

TEST_F(ProgressWindowTest, MessageAndUpdateText)
{
    ProgressWindow window(nullptr, QString(), QStringLiteral("first"));
    window.Message(QStringLiteral("Downloading 1 of 3"));
    EXPECT_EQ(labelText(window, "txtMessage"), QStringLiteral("Downloading 1 of 3"));
    window.Message(QString()); // not a text: kept
    EXPECT_EQ(labelText(window, "txtMessage"), QStringLiteral("Downloading 1 of 3"));
    window.Message(QStringLiteral(""));
    EXPECT_TRUE(labelText(window, "txtMessage").isEmpty());

    // UpdateText writes into the time label and returns true while nothing is cancelled. After
    // pshCancel it returns false but still shows the text.
    EXPECT_TRUE(window.UpdateText(QStringLiteral("Connecting")));
    EXPECT_EQ(timeText(window), QStringLiteral("Connecting"));
    window.pshCancel();
    EXPECT_FALSE(window.UpdateText(QStringLiteral("Stopping")));
    EXPECT_EQ(timeText(window), QStringLiteral("Stopping"));
}

TEST_F(ProgressWindowTest, CancelButtonAndEscapeCancelAndKeepTheWindowOpen)
{
    ProgressWindow window(nullptr, QStringLiteral("Send Email"), QString(), 10);
    window.Show();

    ProgressWindow byButton(nullptr, QString(), QString(), 10);
    byButton.Show();
    QTest::mouseClick(cancelButton(byButton), Qt::LeftButton);
    EXPECT_TRUE(byButton.Cancel());
    EXPECT_FALSE(byButton.StepIt(1));
    EXPECT_EQ(byButton.Position(), 1u); // the step is still taken; the caller stops
    EXPECT_TRUE(byButton.isVisible());

    // Escape sets the cancel state, but the window stays open.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.Cancel());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.StepIt(1));

    // A close request from the window system counts as Escape and is refused.
    ProgressWindow closing(nullptr, QString(), QString(), 10);
    // The window is shown first, so close() is refused as a request from a visible window.
    closing.Show();
    EXPECT_FALSE(closing.close());
    EXPECT_TRUE(closing.isVisible());
    EXPECT_TRUE(closing.Cancel());
}

TEST_F(ProgressWindowTest, CancelNotAllowedHidesTheButtonAndIgnoresEscape)
{
    ProgressWindow window(nullptr, QString(), QString(), 10);
    window.Show();
    // Cancel(false) hides and disables the button, and both Escape and close requests then do
    // nothing.
    window.Cancel(false);
    EXPECT_TRUE(cancelButton(window)->isHidden());
    EXPECT_FALSE(cancelButton(window)->isEnabled());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.Cancel());
    EXPECT_TRUE(window.isVisible());

    window.Cancel(true); // Escape counts again, but the button stays hidden
    EXPECT_TRUE(cancelButton(window)->isHidden());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.Cancel());

    // A press of the button before cancelling was forbidden still stands.
    ProgressWindow early(nullptr, QString(), QString(), 10);
    early.Show();
    QTest::mouseClick(cancelButton(early), Qt::LeftButton);
    early.Cancel(false);
    EXPECT_TRUE(early.Cancel());
    EXPECT_FALSE(early.StepIt(1));
}

TEST_F(ProgressWindowTest, ShowReturnsAtOnceAndEndDialogClosesOnce)
{
    auto owner = std::make_unique<QWidget>();
    owner->show();
    // The window is modal over a visible owner, and Show returns without running an event loop of
    // its own.
    ProgressWindow window(owner.get(), QStringLiteral("Saving Attachments"));
    QSignalSpy finished(&window, &QDialog::finished);
    window.Show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isModal());

    window.EndDialog();
    EXPECT_FALSE(window.isVisible());
    // EndDialog closes with result 99. A second call emits no second finished signal.
    EXPECT_EQ(window.result(), 99);
    window.EndDialog();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 99);
}

TEST_F(ProgressWindowTest, AppExecLetsWaitingEventsRunOnEveryUpdate)
{
    ProgressWindow window(nullptr, QString(), QString(), 100);
    int ran = 0;
    QObject context;
    auto post = [&] {
        QMetaObject::invokeMethod(
            &context, [&] { ++ran; }, Qt::QueuedConnection);
    };

    // Without AppExec, neither StepIt nor Message nor UpdateText dispatches the posted call.
    post();
    window.StepIt(1);
    window.Message(QStringLiteral("x"));
    window.UpdateText(QStringLiteral("y"));
    EXPECT_EQ(ran, 0);

    // After AppExec(true), each StepIt, Message and UpdateText dispatches waiting events, so each
    // posted call runs exactly once.
    EXPECT_TRUE(window.AppExec(true));
    window.StepIt(1);
    EXPECT_EQ(ran, 1);
    post();
    window.Message(QStringLiteral("x"));
    EXPECT_EQ(ran, 2);
    post();
    window.UpdateText(QStringLiteral("y"));
    EXPECT_EQ(ran, 3);

    // A press of Cancel waiting in the queue is seen by the very step that dispatches it.
    QMetaObject::invokeMethod(cancelButton(window), "click", Qt::QueuedConnection);
    EXPECT_FALSE(window.StepIt(1));
}

TEST_F(ProgressWindowTest, ClipsPlayWithTheirSizesAndRates)
{
    struct Case
    {
        const char* name;
        QSize size;
        int frames;
        int delayMs;
    };
    // Each named clip must load as a running QMovie. Its frame count and frame size are checked on
    // the movie, and its frame delay through a QImageReader over the same file.
    const Case cases[] = {
        {"FileCopyAVI", QSize(272, 60), 26, 100},
        {"WebReceiveAVI", QSize(272, 60), 31, 70},
        {"WebSendAVI", QSize(270, 60), 26, 70},
    };
    for (const Case& c : cases) {
        ProgressWindow window;
        // AVIResource returns the name it was given.
        EXPECT_EQ(window.AVIResource(QString::fromLatin1(c.name)), QString::fromLatin1(c.name));
        const auto* animation = window.findChild<QLabel*>(QStringLiteral("Animation"));
        QMovie* clip = animation->movie();
        ASSERT_NE(clip, nullptr) << c.name;
        EXPECT_TRUE(clip->isValid()) << c.name;
        EXPECT_EQ(clip->state(), QMovie::Running) << c.name;
        EXPECT_EQ(clip->frameCount(), c.frames) << c.name;
        EXPECT_EQ(clip->currentImage().size(), c.size) << c.name;
        QImageReader reader(clip->fileName());
        ASSERT_TRUE(reader.read().size() == c.size) << c.name;
        EXPECT_EQ(reader.nextImageDelay(), c.delayMs) << c.name;
    }

    ProgressWindow window;
    window.AVIResource(QStringLiteral("WebSendAVI"));
    // An unknown name removes the clip that was playing, so the label is left without a movie.
    window.AVIResource(QStringLiteral("NoSuchAVI"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Animation"))->movie(), nullptr);
}
