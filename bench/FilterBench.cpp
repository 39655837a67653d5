/*
 * Runs the filter benchmark on a real main window. It fills a mail index once in the chosen
 * directory, opens the Inbox, then times typing into the quick filter, a reread of the list,
 * column sorts and the message text search, printing one line per measurement. FilterRun holds the
 * window, its filter bar and its filter model, and its paint forces a synchronous repaint so
 * timings include drawing. LoopGaps reports how long the event loop went without serving a timer
 * during background work. The SQLite reference runs last on the same directory.
 */
#include "FilterBench.h"

#include "BenchCommon.h"
#include "FilterBenchData.h"
#include "FilterBenchSqlite.h"
#include "MainWindowBenchClient.h"

#include "common/MailTreeView.h"
#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageFilterModel.h"
#include "mainwindow/MessageListModel.h"
#include "mainwindow/QuickFilterBar.h"
#include "settings/ListSortChoice.h"
#include "store/BodySearch.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

// Writes count messages into the Inbox of a new mail index in the current directory.
bool fill(int count)
{
    // The data files are created in the current directory, so the caller must already have entered
    // the target directory.
    if (!CreateMissingDataFiles(QDir::currentPath()))
        return false;
    EmailStore store;
    const QDate first(2022, 1, 1);
    for (int i = 0; i < count; ++i) {
        const FilterMail mail = makeFilterMail(i);
        // && stops at the first failing call, skipping the remaining puts and the Commit, and the
        // fill then ends with false.
        const bool written =
            store.Append() && store.FieldPut(EmailField::BoxId, MailboxCode::Inbox) &&
            store.FieldPut(EmailField::Date, first.addDays(qint64(i) * 1500 / count)) &&
            store.FieldPut(EmailField::Time, QStringLiteral("%1:%2:%3")
                                                 .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                                 .arg(i % 60, 2, 10, QLatin1Char('0'))) &&
            store.FieldPut(EmailField::User, EmailStore::AdminUser) && store.FieldPut(EmailField::From, mail.from) &&
            store.FieldPut(EmailField::To, mail.to) && store.FieldPut(EmailField::Subject, mail.subject) &&
            store.FieldPut(EmailField::Unread, i % 3 == 0) && store.FieldPut(EmailField::Priority, 3) &&
            store.FieldPut(EmailField::Size, mail.size) && store.FieldPut(EmailField::Header, mail.header) &&
            store.FieldPut(EmailField::Body, mail.body) &&
            (mail.bodyHtml.isEmpty() || store.FieldPut(EmailField::BodyHtml, mail.bodyHtml)) && store.Commit();
        if (!written)
            return false;
    }
    return true;
}

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The longest time between two turns of a timer that should fire every 5 ms: how long the
// window did not answer.
class LoopGaps
{
public:
    // The timer starts with the object, so gaps are measured only from construction on and only
    // while the event loop runs.
    LoopGaps()
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            // Each tick records the time since the previous one. A 5 ms timer that could not fire
            // for 300 ms gives a gap of about 300.
            m_longest = std::max(m_longest, m_sinceTick.elapsed());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_tick.start(5);
    }

    // Includes the time since the last tick, so a stall still going on when this is read is
    // counted too.
    qint64 longest() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

class FilterRun
{
public:
    explicit FilterRun(EmailWindowMain& window)
        : m_window(window)
        , m_bar(*window.FilterBar())
        , m_rows(*window.ListedRows())
    {
    }

    // Types the words into the empty field as one change (a paste, or the last key of them).
    void type(int words)
    {
        // Clearing first makes the setText below a single change from empty to the full words.
        m_bar.Field()->clear();
        QElapsedTimer clock;
        clock.start();
        m_bar.Field()->setText(filterWord(words));
        // all is taken before painting, so it covers only the model's reaction to the text; first
        // also includes the repaint.
        const double all = msSince(clock);
        paint();
        const double first = msSince(clock);
        std::printf("filter words=%d first_ms=%.1f all_ms=%.1f matches=%d\n", words, first, all, m_rows.rowCount());
        std::fflush(stdout);
    }

    // Types a word right after the mailbox was chosen, while its rows are read in the
    // background (or once they are, on a small mailbox): the first screen, then every
    // match once the mailbox is read whole, and the longest time the window did not answer
    // meanwhile. Then how long the reading took from the choice of the mailbox (at most the
    // time until the keystroke when it had ended before).
    void typeAfterOpening(const QElapsedTimer& opened)
    {
        // Captured before typing: whether the mailbox was still being read in the background, and
        // how many rows it had so far.
        const bool underWay = m_rows.ReadingMailbox();
        const int readBefore = m_rows.MailboxCount();
        // Starts as the time since opening; it is kept as is when the reading had already ended
        // before the keystroke.
        double builtMs = msSince(opened);
        LoopGaps gaps;
        QElapsedTimer clock;
        clock.start();
        m_bar.Field()->setText(filterWord(1));
        paint();
        const double first = msSince(clock);
        const int firstMatches = m_rows.rowCount();
        bool reading = underWay;
        // Waits until the filtered rows are current and the background reading has ended. The loop
        // blocks in processEvents only while rows are outdated; otherwise it goes round to check
        // the reading again.
        while (!m_rows.RowsUpToDate() || reading) {
            if (!m_rows.RowsUpToDate())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (reading && !m_rows.ReadingMailbox()) {
                reading = false;
                // Taken at the first check that sees the reading ended, so it can lag by one pass
                // of the loop.
                builtMs = msSince(opened);
            }
        }
        // One more pass of events lets pending updates arrive before the final repaint.
        QApplication::processEvents();
        paint();
        std::printf("filter words=1 after_open=1 build=%s read_before=%d first_ms=%.1f first_matches=%d all_ms=%.1f "
                    "matches=%d longest_gap_ms=%lld\n",
                    underWay ? "under_way" : "done", readBefore, first, firstMatches, msSince(clock), m_rows.rowCount(),
                    static_cast<long long>(gaps.longest()));
        std::printf("filter build rows=%d ms=%.1f\n", m_rows.MailboxCount(), builtMs);
        std::fflush(stdout);
    }

    // The list reads its rows again, as after a change of the table, while words are typed:
    // the rows of the last reading are listed at once, those of the new one once it ends.
    void refresh()
    {
        // The word is set before the clock starts, so its own filtering is not timed, only the
        // refresh and what follows from it.
        m_bar.Field()->setText(filterWord(1));
        LoopGaps gaps;
        QElapsedTimer clock;
        clock.start();
        m_window.MessageModel()->refresh();
        paint();
        const double first = msSince(clock);
        while (!m_rows.RowsUpToDate())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        paint();
        std::printf("filter refresh first_ms=%.1f all_ms=%.1f matches=%d longest_gap_ms=%lld\n", first, msSince(clock),
                    m_rows.rowCount(), static_cast<long long>(gaps.longest()));
        // Leaves the field empty for the next step.
        m_bar.Field()->clear();
    }

    void typeKeyByKey()
    {
        m_bar.Field()->clear();
        const QString word = filterWord(3);
        double slowest = 0;
        // One setText per prefix of the word, as each key would produce. The 21 characters of
        // "invoice muller budget" give 21 measurements.
        for (qsizetype keys = 1; keys <= word.size(); ++keys) {
            QElapsedTimer clock;
            clock.start();
            m_bar.Field()->setText(word.left(keys));
            paint();
            slowest = std::max(slowest, msSince(clock));
        }
        std::printf("filter typing keystrokes=%d max_ms=%.1f\n", int(word.size()), slowest);
        m_bar.Field()->clear();
    }

    void sort(int column, const char* name)
    {
        QElapsedTimer clock;
        clock.start();
        // Emitting sectionClicked stands in for a click on the header, so the list's own sort
        // handling runs.
        Q_EMIT m_window.MessageList()->header()->sectionClicked(column);
        paint();
        std::printf("sort column=%s ms=%.1f\n", name, msSince(clock));
        std::fflush(stdout);
    }

    void searchText()
    {
        m_bar.Field()->clear();
        // The checked text box turns the filter into a search of the message text, which runs in
        // the background until TextSearch stops running.
        m_bar.TextBox()->setChecked(true);
        LoopGaps gaps;
        QElapsedTimer clock;
        clock.start();
        m_bar.Field()->setText(filterBodyWord());
        const int messages = m_rows.MailboxCount();
        while (m_rows.TextSearch().Running())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        std::printf("body messages=%d seconds=%.2f matches=%d longest_gap_ms=%lld\n", messages,
                    double(clock.nsecsElapsed()) / 1e9, m_rows.rowCount(), static_cast<long long>(gaps.longest()));
        // Unchecked again so later steps filter in the normal mode.
        m_bar.TextBox()->setChecked(false);
        m_bar.Field()->clear();
    }

private:
    void paint() { m_window.MessageList()->viewport()->repaint(); }

    EmailWindowMain& m_window;
    QuickFilterBar& m_bar;
    MessageFilterModel& m_rows;
};

} // namespace

int runFilterBench(const QStringList& args)
{
    const QString dir = optionValue(args, QStringLiteral("dir"));
    // Defaults to 10000 rows; a non-numeric value gives 0 and is rejected.
    const int count = optionValue(args, QStringLiteral("rows"), QStringLiteral("10000")).toInt();
    if (dir.isEmpty() || count <= 0) {
        std::fprintf(stderr, "usage: orvexmail-bench filter --rows N --dir DIR\n");
        return 2;
    }
    // An existing table file means the index was made earlier and is reused without filling.
    // Otherwise the directory must be missing or empty.
    const bool made = QFileInfo::exists(QDir(dir).filePath(EmailStore::TableName));
    if (!made && QDir(dir).exists() && !QDir(dir).isEmpty()) {
        std::fprintf(stderr, "filter: %s holds no mail index and is not empty\n", qPrintable(dir));
        return 2;
    }
    QDir().mkpath(dir);
    // fill and the reference run at the end both work in the current directory.
    if (!QDir::setCurrent(dir)) {
        std::fprintf(stderr, "filter: cannot enter %s\n", qPrintable(dir));
        return 1;
    }
    if (!made) {
        QElapsedTimer clock;
        clock.start();
        if (!fill(count))
            return 1;
        std::printf("filter made rows=%d seconds=%.1f\n", count, double(clock.nsecsElapsed()) / 1e9);
    }

    const MainWindowBenchClient client;
    if (!client.Ready())
        return 1;
    // Every run starts from the index's order.
    if (!ListSortChoice{}.Store(MailboxCode::Inbox))
        return 1;
    {
        // The window lives in this block, so it is destroyed before the peak RSS line and the
        // SQLite reference run.
        EmailWindowMain window;
        window.resize(1100, 720);
        window.show();
        // The clock starts before the Inbox is chosen, so "open ms" covers the choice and one
        // repaint. typeAfterOpening measures the background reading from this same moment.
        QElapsedTimer opened;
        opened.start();
        window.FolderTree()->setCurrentItem(window.FolderItem(MailboxCode::Inbox));
        window.MessageList()->viewport()->repaint();
        std::printf("filter open ms=%.1f\n", msSince(opened));
        // Lets the events queued by choosing the mailbox run before the first keystroke.
        QApplication::processEvents();
        FilterRun run(window);
        run.typeAfterOpening(opened);
        for (int words = 1; words <= 3; ++words)
            run.type(words);
        run.typeKeyByKey();
        run.refresh();
        run.sort(MessageListModel::DateColumn, "Date");
        run.sort(MessageListModel::CorrespondentColumn, "From");
        run.sort(MessageListModel::SubjectColumn, "Subject");
        run.sort(MessageListModel::SizeColumn, "Size");
        run.searchText();
        // The user's next start lists the Inbox in the index's order again.
        static_cast<void>(ListSortChoice{}.Store(MailboxCode::Inbox));
    }
    std::printf("peak_rss_mb=%.1f\n", peakRssMb());
    std::fflush(stdout);
    // The exit code is 1 when the SQLite reference fails, even though the window figures were
    // printed.
    return runFilterSqliteReference(QDir::currentPath()) ? 0 : 1;
}
