/*
 * Tests the quick filter bar above the message list and how it works with sorting, commands and
 * background reading. Each test seeds the store through the fixture's addMail or an EmailStore,
 * then selects a folder. It drives the bar's field, check box and Cancel button with QTest key and
 * mouse events and reads back what the list shows. Asynchronous work, such as the message text
 * search and the batched reading of large mailboxes, is awaited with waitUntil. EventLoopWatch
 * confirms the event loop kept running while that work went on.
 */
#include "EventLoopWatch.h"
#include "MainWindowFixture.h"

#include "common/MailTreeView.h"

#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageFilterModel.h"
#include "mainwindow/MessageListModel.h"
#include "mainwindow/QuickFilterBar.h"
#include "messagewindows/EmailDisplayDialog.h"
#include "settings/ListSortChoice.h"
#include "store/BodySearch.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPoint>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {

using Answer = Prompter::Answer;

const QString Inbox = QStringLiteral("BOX01");
const QString Deleted = QStringLiteral("BOX03");

class QuickFilterTest : public MainWindowFixture
{
protected:
    // The bar and the count label are found by object name, so renaming either object makes these
    // helpers return null.
    QuickFilterBar* bar() { return window().findChild<QuickFilterBar*>(QStringLiteral("QuickFilterBar")); }
    QLabel* countLine() { return window().findChild<QLabel*>(QStringLiteral("FilterCount")); }
    // qobject_cast yields null if the list's model is not a MessageFilterModel, so every test
    // depends on the filter model sitting directly on the view.
    MessageFilterModel* rows() { return qobject_cast<MessageFilterModel*>(window().MessageList()->model()); }

    // Clearing first makes each call replace the query. keyClicks then sends one keystroke per
    // character, so the filter also sees every intermediate prefix.
    void type(const QString& words)
    {
        bar()->Field()->clear();
        QTest::keyClicks(bar()->Field(), words);
    }

    // Runs events until the condition holds or ten seconds have gone.
    static bool waitUntil(const std::function<bool()>& condition)
    {
        // Events are processed in slices of at most 20 ms. The condition is checked again after
        // the loop, so a condition that becomes true at the deadline still counts.
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    QMap<QString, qint64> fillInbox()
    {
        QMap<QString, qint64> rec;
        rec["march"] = addMail({Inbox, QStringLiteral("Ann Ärger <ann@example.org>"), QStringLiteral("me@example.org"),
                                QStringLiteral("Invoice March"), true, false, QDate(2026, 3, 1)});
        rec["lunch"] = addMail({Inbox, QStringLiteral("Bob <bob@example.org>"), QStringLiteral("me@example.org"),
                                QStringLiteral("Lunch"), true, false, QDate(2026, 3, 2)});
        rec["april"] = addMail({Inbox, QStringLiteral("Carl <carl@example.org>"), QStringLiteral("me@example.org"),
                                QStringLiteral("INVOICE april"), true, false, QDate(2026, 3, 3)});
        return rec;
    }

    // Fills the Inbox with count messages, one day to every twenty; every fourth is an
    // invoice. Returns the invoices' record numbers in the index's order.
    static QList<qint64> fillLargeInbox(int count)
    {
        QList<qint64> invoices;
        EmailStore store;
        for (int i = 0; i < count; ++i) {
            // Of every four consecutive records, the first is an invoice. With 20 records per day,
            // each day holds five invoices, and 8000 records give 2000 invoices over 400 days.
            const bool invoice = i % 4 == 0;
            const bool stored =
                store.Append() && store.FieldPut(EmailField::BoxId, Inbox) &&
                store.FieldPut(EmailField::Date, QDate(2026, 1, 1).addDays(i / 20)) &&
                store.FieldPut(EmailField::Subject,
                               (invoice ? QStringLiteral("Invoice %1") : QStringLiteral("Note %1")).arg(i)) &&
                store.FieldPut(EmailField::From, QStringLiteral("Sender %1").arg(i)) && store.Commit();
            // EXPECT rather than ASSERT, so a failed record is reported and the loop still fills
            // the rest.
            EXPECT_TRUE(stored);
            if (invoice)
                invoices.append(store.RecNo());
        }
        return invoices;
    }
};

TEST_F(QuickFilterTest, ListShowsTheMatchingMessagesMarksTheWordsAndCountsThem)
{
    const auto rec = fillInbox();
    selectFolder(Inbox);
    EXPECT_EQ(countLine()->text(), QString());

    type(QStringLiteral("invoice"));
    EXPECT_EQ(listedRecNos(), (QList<qint64>{rec["march"], rec["april"]}));
    EXPECT_EQ(countLine()->text(), QStringLiteral("2 of 3"));
    const QModelIndex subject = rows()->index(1, MessageListModel::SubjectColumn);
    EXPECT_EQ(subject.data().toString(), QStringLiteral("INVOICE april"));
    // Match ranges are (start, length): "invoice" is found at offset 0 for 7 characters, ignoring
    // case.
    EXPECT_EQ(subject.data(MessageFilterModel::MatchRangesRole).toList(), QVariantList{QPoint(0, 7)});

    // Typing on narrows the list, taking keys back widens it again.
    QTest::keyClicks(bar()->Field(), QStringLiteral(" apr"));
    EXPECT_EQ(listedRecNos(), QList<qint64>{rec["april"]});
    // Four backspaces remove the four characters of " apr", leaving "invoice" again.
    for (int key = 0; key < 4; ++key)
        QTest::keyClick(bar()->Field(), Qt::Key_Backspace);
    EXPECT_EQ(listedRecNos(), (QList<qint64>{rec["march"], rec["april"]}));

    type(QStringLiteral("arger"));
    EXPECT_EQ(listedRecNos(), QList<qint64>{rec["march"]});
    // "arger" matches "Ärger" in "Ann Ärger …", so matching ignores the diaeresis; it starts at
    // offset 4 and spans 5 characters.
    EXPECT_EQ(
        rows()->index(0, MessageListModel::CorrespondentColumn).data(MessageFilterModel::MatchRangesRole).toList(),
        QVariantList{QPoint(4, 5)});
    EXPECT_EQ(countLine()->text(), QStringLiteral("1 of 3"));
}

TEST_F(QuickFilterTest, CtrlFAndCtrlKPutTheCursorInTheFieldAndEscapeClearsItAndGoesBackToTheList)
{
    const auto rec = fillInbox();
    selectFolder(Inbox);
    EmailWindowMain& w = window();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Focus is put back on the list before each shortcut, so each one is shown to move the cursor
    // on its own.
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_F, Qt::CTRL | Qt::Key_K}) {
        w.MessageList()->setFocus();
        QTest::keySequence(&w, QKeySequence(key));
        EXPECT_TRUE(bar()->Field()->hasFocus()) << QKeySequence(key).toString().toStdString();
    }
    QTest::keyClicks(bar()->Field(), QStringLiteral("lunch"));
    EXPECT_EQ(listedRecNos(), QList<qint64>{rec["lunch"]});
    QTest::keyClick(bar()->Field(), Qt::Key_Escape);
    EXPECT_EQ(bar()->Field()->text(), QString());
    EXPECT_TRUE(w.MessageList()->hasFocus());
    // After Escape all three messages return in their original order, and the count line is empty
    // again, as it is without a query.
    EXPECT_EQ(listedRecNos(), (QList<qint64>{rec["march"], rec["lunch"], rec["april"]}));
    EXPECT_EQ(countLine()->text(), QString());
}

// A message the list has not read yet in its batches is a row like any other once it
// matches: it can be selected and read.
TEST_F(QuickFilterTest, MatchesBeyondTheRowsReadSoFarCanBeSelectedAndRead)
{
    qint64 last = 0;
    // The loop runs to BatchSize + 10 inclusive, so the last message lies beyond the first batch
    // the list reads.
    for (int i = 0; i <= DbTableModel::BatchSize + 10; ++i)
        last = addMail({Inbox, QStringLiteral("Ann <ann@example.org>"), QStringLiteral("me@example.org"),
                        QStringLiteral("Message %1").arg(i), true, false, QDate(2026, 1, 1).addDays(i)});
    selectFolder(Inbox);
    // The query is lower case while the subjects begin with "Message", so this also relies on
    // case-insensitive matching.
    type(QStringLiteral("message %1").arg(DbTableModel::BatchSize + 10));
    ASSERT_EQ(listedRecNos(), QList<qint64>{last});
    const QModelIndex row = rows()->index(0, MessageListModel::SubjectColumn);
    EXPECT_TRUE(rows()->flags(row).testFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    QTreeView* list = window().MessageList();
    window().show();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    EXPECT_EQ(window().SelectedRecNos(), QList<qint64>{last});
    // The record number is read through the Date column of the same row, which is where RecNoRole
    // is taken from elsewhere in these tests.
    EXPECT_EQ(rows()->sibling(0, MessageListModel::DateColumn, row).data(MessageListModel::RecNoRole).toLongLong(),
              last);
}

// Every command finds its message through the row shown, filtered and sorted.
TEST_F(QuickFilterTest, CommandsOnFilteredAndSortedRowsActOnTheMessageShown)
{
    const auto rec = fillInbox();
    selectFolder(Inbox);
    type(QStringLiteral("invoice"));
    // One click on Subject sorts ascending: "INVOICE april" comes before "Invoice March" when case
    // is ignored.
    window().MessageList()->header()->sectionClicked(MessageListModel::SubjectColumn);
    ASSERT_EQ(listedRecNos(), (QList<qint64>{rec["april"], rec["march"]}));

    selectRows({1});
    EXPECT_EQ(window().SelectedRecNos(), QList<qint64>{rec["march"]});
    window().MailRead();
    // MailRead is expected to have opened a display window as the newest entry of OpenWindows; its
    // OLISTITEM must be the selected message, not row 1 of the unsorted list.
    auto* display = qobject_cast<EmailDisplayDialog*>(OpenWindows->Elements().last());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->OLISTITEM, rec["march"]);
    EXPECT_FALSE(fieldOf(rec["march"], EmailField::Unread).toBool());
    EXPECT_TRUE(fieldOf(rec["april"], EmailField::Unread).toBool());
    display->close();

    selectRows({0});
    // The confirmation is answered Yes, so the delete proceeds without user input.
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::Yes);
    window().MenuCommand(EmailWindowMain::CmdDelete);
    EXPECT_EQ(fieldOf(rec["april"], EmailField::BoxId).toString(), Deleted);
    EXPECT_EQ(fieldOf(rec["march"], EmailField::BoxId).toString(), Inbox);
    EXPECT_EQ(fieldOf(rec["lunch"], EmailField::BoxId).toString(), Inbox);
    EXPECT_EQ(listedRecNos(), QList<qint64>{rec["march"]});
    // After the deleted row disappears, the remaining match becomes the selection.
    EXPECT_EQ(window().SelectedRecNos(), QList<qint64>{rec["march"]});
    // The total drops to 2 because only march and lunch remain in the Inbox.
    EXPECT_EQ(countLine()->text(), QStringLiteral("1 of 2"));
}

TEST_F(QuickFilterTest, SortOrderPerColumnAndItsReversalAreKeptPerMailboxBetweenRuns)
{
    const qint64 b = addMail(
        {Inbox, QStringLiteral("Zoe"), QStringLiteral("me"), QStringLiteral("beta"), true, false, QDate(2026, 1, 2)});
    const qint64 a = addMail(
        {Inbox, QStringLiteral("Ann"), QStringLiteral("me"), QStringLiteral("alpha"), true, false, QDate(2026, 1, 3)});
    const qint64 c = addMail(
        {Inbox, QStringLiteral("Max"), QStringLiteral("me"), QStringLiteral("gamma"), true, false, QDate(2026, 1, 1)});
    const qint64 sent = addMail({QStringLiteral("BOX04"), QStringLiteral("me"), QStringLiteral("x"),
                                 QStringLiteral("zulu"), false, true, QDate(2026, 1, 1)});
    const qint64 sent2 = addMail({QStringLiteral("BOX04"), QStringLiteral("me"), QStringLiteral("y"),
                                  QStringLiteral("yankee"), false, true, QDate(2026, 1, 2)});
    selectFolder(Inbox);
    // Without a stored choice the Inbox lists by date: c (Jan 1), b (Jan 2), a (Jan 3).
    ASSERT_EQ(listedRecNos(), (QList<qint64>{c, b, a}));
    QHeaderView* header = window().MessageList()->header();
    struct Case
    {
        int column;
        QList<qint64> order;
    };
    // A first click on a column sorts ascending, and a second click on the same column reverses
    // it. Returning to Subject after other columns starts ascending again. Correspondents sort as
    // Ann, Max, Zoe, which gives a, c, b.
    const Case clicks[] = {
        {MessageListModel::SubjectColumn, {a, b, c}},       {MessageListModel::SubjectColumn, {c, b, a}},
        {MessageListModel::CorrespondentColumn, {a, c, b}}, {MessageListModel::CorrespondentColumn, {b, c, a}},
        {MessageListModel::DateColumn, {c, b, a}},          {MessageListModel::DateColumn, {a, b, c}},
        {MessageListModel::StateColumn, {a, b, c}}, // not sortable: nothing changes
        {MessageListModel::SubjectColumn, {a, b, c}},       {MessageListModel::SubjectColumn, {c, b, a}},
    };
    for (const Case& click : clicks) {
        header->sectionClicked(click.column);
        EXPECT_EQ(listedRecNos(), click.order) << click.column;
    }
    // Only two sortable clicks on Subject end the sequence, so the state left behind is Subject
    // descending.
    EXPECT_EQ(header->sortIndicatorSection(), MessageListModel::SubjectColumn);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another mailbox keeps its own order.
    selectFolder(QStringLiteral("BOX04"));
    EXPECT_EQ(listedRecNos(), (QList<qint64>{sent, sent2}));
    // BOX04 has no stored choice, so it shows no sort indicator and keeps its default order.
    EXPECT_FALSE(header->isSortIndicatorShown());
    selectFolder(Inbox);
    EXPECT_EQ(listedRecNos(), (QList<qint64>{c, b, a}));

    // The next run lists each mailbox as it was left.
    EmailWindowMain next;
    next.FolderTree()->setCurrentItem(next.FolderItem(Inbox));
    QAbstractItemModel* model = next.MessageList()->model();
    QList<qint64> order;
    for (int row = 0; row < model->rowCount(); ++row)
        order << model->index(row, MessageListModel::DateColumn).data(MessageListModel::RecNoRole).toLongLong();
    EXPECT_EQ(order, (QList<qint64>{c, b, a}));
    EXPECT_TRUE(next.MessageList()->header()->isSortIndicatorShown());
    EXPECT_EQ(next.MessageList()->header()->sortIndicatorSection(), MessageListModel::SubjectColumn);
    EXPECT_EQ(next.MessageList()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// A new keystroke ends the search of the message text that runs and starts the next; the
// window answers throughout.
TEST_F(QuickFilterTest, SearchOfTheMessageTextIsCancelledByANewKeystroke)
{
    QList<qint64> omega;
    {
        EmailStore store;
        const QString filler = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(70);
        for (int i = 0; i < 6000; ++i) {
            // Every seventh message ends with "ÓMEGA", 858 of the 6000, and must match the typed
            // "omega" regardless of case and accent.
            const QString word = i % 7 == 0 ? QStringLiteral("ÓMEGA") : QStringLiteral("alpha");
            ASSERT_TRUE(store.Append() && store.FieldPut(EmailField::BoxId, Inbox) &&
                        store.FieldPut(EmailField::Date, QDate(2026, 1, 1).addDays(i / 10)) &&
                        store.FieldPut(EmailField::Subject, QStringLiteral("Note %1").arg(i)) &&
                        store.FieldPut(EmailField::From, QStringLiteral("Sender")) &&
                        store.FieldPut(EmailField::Body, filler + word) &&
                        (i % 3 != 0 ||
                         store.FieldPut(EmailField::BodyHtml, QStringLiteral("<p>%1 &amp; more</p>").arg(word))) &&
                        store.Commit());
            if (i % 7 == 0)
                omega.append(store.RecNo());
        }
    }
    selectFolder(Inbox);
    // Checking this box makes the filter also search message text, which starts the BodySearch
    // this test watches.
    bar()->TextBox()->setChecked(true);
    // The next word is typed while the first search has reported its first part.
    bool retyped = false;
    int searchedWhenRetyped = 0;
    QObject::connect(&rows()->TextSearch(), &BodySearch::Progress, bar(), [&](int searched, int total) {
        // Only the first report that is neither the start nor the end triggers the retyping, so
        // the new query arrives while the first search is midway.
        if (retyped || searched == 0 || searched == total)
            return;
        retyped = true;
        searchedWhenRetyped = searched;
        QTest::keyClicks(bar()->Field(), QStringLiteral("a"));
        // The extra keystroke cancels the running search through the typing path. setText then
        // fixes the final query as "omega" whatever the field held.
        bar()->Field()->setText(QStringLiteral("omega"));
    });
    EventLoopWatch watch;
    type(QStringLiteral("alph"));
    ASSERT_TRUE(rows()->TextSearch().Running());
    EXPECT_TRUE(bar()->CancelButton()->isVisibleTo(bar()));
    EXPECT_TRUE(waitUntil([&] { return retyped && !rows()->TextSearch().Running(); }));
    EXPECT_TRUE(retyped);
    // Fewer than 6000 messages searched at that moment proves the first search had not finished
    // when it was replaced.
    EXPECT_LT(searchedWhenRetyped, 6000);
    EXPECT_GT(watch.ticks(), 0);
    // The event loop must never stall for 500 ms or more while thousands of bodies are searched.
    EXPECT_LT(watch.longestGapMs(), 500);
    EXPECT_EQ(listedRecNos(), omega);
    // The total is formatted through QLocale, so the expected text matches the locale's digit
    // grouping.
    EXPECT_EQ(countLine()->text(), QStringLiteral("%1 of %2").arg(omega.size()).arg(QLocale().toString(6000)));
    EXPECT_FALSE(bar()->CancelButton()->isVisibleTo(bar()));
}

TEST_F(QuickFilterTest, CancelEndsTheSearchOfTheMessageTextAndKeepsWhatItFound)
{
    {
        EmailStore store;
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(store.Append() && store.FieldPut(EmailField::BoxId, Inbox) &&
                        store.FieldPut(EmailField::Body, QStringLiteral("needle %1 ").arg(i).repeated(20)) &&
                        store.Commit());
    }
    selectFolder(Inbox);
    bar()->TextBox()->setChecked(true);
    // Cancel is pressed once the search has reported its first part.
    int searchedAtCancel = -1;
    QObject::connect(&rows()->TextSearch(), &BodySearch::Progress, bar(), [&](int searched, int total) {
        if (searchedAtCancel >= 0 || searched == 0 || searched == total)
            return;
        searchedAtCancel = searched;
        bar()->CancelButton()->click();
    });
    type(QStringLiteral("needle"));
    // The click happens inside the progress handler, so waiting for it to have run is enough; the
    // search must already be stopped when control returns.
    EXPECT_TRUE(waitUntil([&] { return searchedAtCancel >= 0; }));
    EXPECT_FALSE(rows()->TextSearch().Running());
    EXPECT_FALSE(bar()->CancelButton()->isVisibleTo(bar()));
    // Every message searched holds the word; none after the Cancel is listed.
    EXPECT_GT(searchedAtCancel, 0);
    EXPECT_LT(searchedAtCancel, 3000);
    EXPECT_EQ(rows()->rowCount(), searchedAtCancel);
    // A second event pass checks that no results queued before the Cancel arrive afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(rows()->rowCount(), searchedAtCancel);
}

// A large mailbox is read in the background once it is chosen: the window keeps
// answering, words typed before the reading ends list the matches of the part read so far
// at once and the others as they are read, and messages that arrive, move or go meanwhile
// are listed as they are once the reading has ended.
TEST_F(QuickFilterTest, LargeMailboxIsReadInTheBackgroundAndTheFilterEndsWithTheRightRows)
{
    const QList<qint64> invoices = fillLargeInbox(8000);
    EventLoopWatch watch;
    selectFolder(Inbox);
    // 8000 records are not read in one go, so reading must still be in progress right after the
    // folder is chosen.
    ASSERT_TRUE(rows()->ReadingMailbox());
    type(QStringLiteral("invoice"));
    ASSERT_TRUE(rows()->ReadingMailbox());
    const QList<qint64> first = listedRecNos();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), invoices.size());
    // The partial result is a prefix of all invoices in index order, which shows the part read so
    // far is listed at once.
    EXPECT_EQ(first, invoices.mid(0, first.size()));
    // The denominator is whatever MailboxCount reports at this moment, not the final 8000.
    EXPECT_EQ(countLine()->text(),
              QStringLiteral("%1 of %2 so far")
                  .arg(QLocale().toString(first.size()), QLocale().toString(rows()->MailboxCount())));

    // Meanwhile an invoice listed already goes, one not read yet moves to Deleted, and two
    // arrive: the list reads its rows again, as after any change of the table.
    {
        EmailStore store;
        ASSERT_TRUE(store.GoTo(first.first()) && store.Delete() && store.Commit());
        ASSERT_TRUE(store.GoTo(invoices.last()) && store.FieldPut(EmailField::BoxId, Deleted) && store.Commit());
    }
    const qint64 early = addMail({Inbox, QStringLiteral("Dora"), QStringLiteral("me"), QStringLiteral("Old invoice"),
                                  true, false, QDate(2025, 6, 1)});
    const qint64 late = addMail({Inbox, QStringLiteral("Eve"), QStringLiteral("me"), QStringLiteral("New invoice"),
                                 true, false, QDate(2027, 6, 1)});
    // The store was changed directly, so the model is told to read its rows again.
    window().MessageModel()->refresh();
    // The first invoice is dropped because it was deleted, and the last because it moved to
    // Deleted. The early message is dated before every seeded day and the late one after, so they
    // frame the list. The final total stays 8000: one deleted, one moved out, two arrived.
    QList<qint64> expected = invoices.mid(1, invoices.size() - 2);
    expected.prepend(early);
    expected.append(late);

    EXPECT_TRUE(waitUntil([&] { return !rows()->ReadingMailbox() && listedRecNos() == expected; }));
    EXPECT_EQ(listedRecNos(), expected);
    EXPECT_EQ(countLine()->text(),
              QStringLiteral("%1 of %2").arg(QLocale().toString(expected.size()), QLocale().toString(8000)));
    EXPECT_GT(watch.ticks(), 0);
    EXPECT_LT(watch.longestGapMs(), 500);
}

// Each mailbox lists its own rows when the user switches while one is being read.
TEST_F(QuickFilterTest, SwitchingMailboxWhileOneIsReadListsTheRowsOfEach)
{
    const QList<qint64> invoices = fillLargeInbox(8000);
    const qint64 sent = addMail({QStringLiteral("BOX04"), QStringLiteral("me"), QStringLiteral("Ann"),
                                 QStringLiteral("Invoice paid"), false, true, QDate(2026, 2, 1)});
    selectFolder(Inbox);
    type(QStringLiteral("invoice"));
    ASSERT_TRUE(rows()->ReadingMailbox());
    // Switching mid-read must show only BOX04's single row and count, with nothing carried over
    // from the Inbox.
    selectFolder(QStringLiteral("BOX04"));
    EXPECT_EQ(listedRecNos(), QList<qint64>{sent});
    EXPECT_EQ(countLine()->text(), QStringLiteral("1 of 1"));
    selectFolder(Inbox);
    // Back in the Inbox, reading must finish with all 2000 invoices, none lost to the
    // interruption.
    EXPECT_TRUE(waitUntil([&] { return !rows()->ReadingMailbox() && listedRecNos() == invoices; }));
    EXPECT_EQ(listedRecNos(), invoices);
}

// A mailbox kept sorted is listed sorted while it is read: every listing is the part read
// so far in the chosen order, and the last one holds every match.
TEST_F(QuickFilterTest, SortedMailboxReadInTheBackgroundIsListedSortedThroughout)
{
    const QList<qint64> invoices = fillLargeInbox(8000);
    // The stored choice must list newest day first, as the expected order below assumes.
    ASSERT_TRUE((ListSortChoice{QStringLiteral("Date"), true}.Store(Inbox)));
    // Newest day first; the five invoices of a day in the index's order.
    QList<qint64> expected;
    // 2000 invoices over 400 days: days 399 down to 0, each contributing its five invoices in
    // index order.
    for (qsizetype day = invoices.size() / 5 - 1; day >= 0; --day)
        expected += invoices.mid(day * 5, 5);

    selectFolder(Inbox);
    type(QStringLiteral("invoice"));
    ASSERT_TRUE(rows()->ReadingMailbox());
    int listings = 0;
    // Every reset is checked to be a subsequence of the final order, so partial listings are
    // sorted too. Tying the connection to bar() ends it when the bar goes.
    QObject::connect(rows(), &QAbstractItemModel::modelReset, bar(), [&] {
        ++listings;
        const QList<qint64> listed = listedRecNos();
        QList<qint64> inOrder;
        for (const qint64 recNo : expected)
            if (listed.contains(recNo))
                inOrder.append(recNo);
        EXPECT_EQ(listed, inOrder) << "listing " << listings;
    });
    EXPECT_TRUE(waitUntil([&] { return !rows()->ReadingMailbox() && listedRecNos() == expected; }));
    EXPECT_EQ(listedRecNos(), expected);
    EXPECT_GT(listings, 0);
}

// A pack while the mailbox is read renumbers the records: the rows listed in the end are
// the messages under their new numbers, none under an old one.
TEST_F(QuickFilterTest, PackWhileTheMailboxIsReadListsTheRenumberedMessages)
{
    const QList<qint64> invoices = fillLargeInbox(8000);
    selectFolder(Inbox);
    type(QStringLiteral("invoice"));
    ASSERT_TRUE(rows()->ReadingMailbox());
    ASSERT_FALSE(listedRecNos().isEmpty());
    {
        // The first two invoices go; every later record moves down by two.
        EmailStore store;
        // invoices[0] and invoices[1] are records 0 and 4 of the seeding. Every later invoice sits
        // after both, so each one's number drops by exactly two.
        ASSERT_TRUE(store.GoTo(invoices[0]) && store.Delete() && store.GoTo(invoices[1]) && store.Delete() &&
                    store.Commit() && store.Pack());
    }
    window().MessageModel()->refresh();
    QList<qint64> expected;
    for (qsizetype k = 2; k < invoices.size(); ++k)
        expected.append(invoices[k] - 2);
    EXPECT_TRUE(waitUntil([&] { return !rows()->ReadingMailbox() && listedRecNos() == expected; }));
    EXPECT_EQ(listedRecNos(), expected);
    // invoices[2] was seeded as record 8, so its subject proves the new number points at the same
    // message.
    EXPECT_EQ(fieldOf(expected.first(), EmailField::Subject).toString().trimmed(), QStringLiteral("Invoice 8"));
}

} // namespace
