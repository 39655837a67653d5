/*
 * Puts a MessageFilterModel between the message list and its MessageListModel. The quick filter
 * bar's words and search mode go to that model, and its search progress and end go back to the
 * bar. Matched text is marked in the rows by a delegate that reads the match ranges. A click on a
 * column header sorts by that column and stores the choice under the mailbox's code. SetMailbox
 * reads the stored choice back when a mailbox is listed.
 */
#include "mainwindow/ListFinder.h"

#include "mainwindow/MatchMarkDelegate.h"
#include "mainwindow/MessageFilterModel.h"
#include "mainwindow/MessageListModel.h"
#include "mainwindow/QuickFilterBar.h"
#include "settings/ListSortChoice.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTreeView>

namespace {

// The names the sort choice is kept under, by column.
struct SortName
{
    int column;
    const char* name;
};

// Only these five columns have a stored name. nameOf gives an empty string for any other column.
const SortName SortNames[] = {
    {MessageListModel::DateColumn, "Date"},
    {MessageListModel::TimeColumn, "Time"},
    {MessageListModel::CorrespondentColumn, "Correspondent"},
    {MessageListModel::SubjectColumn, "Subject"},
    {MessageListModel::SizeColumn, "Size"},
};

QString nameOf(int column)
{
    for (const SortName& sort : SortNames)
        if (sort.column == column)
            return QString::fromLatin1(sort.name);
    return {};
}

// A stored name not in the table, including an empty one, gives -1. SetMailbox passes that on as
// the sort column.
int columnOf(const QString& name)
{
    for (const SortName& sort : SortNames)
        if (name == QLatin1String(sort.name))
            return sort.column;
    return -1;
}

} // namespace

ListFinder::ListFinder(QTreeView* list, MessageListModel* model, QuickFilterBar* bar, QLabel* countLine,
                       QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_rows(new MessageFilterModel(model, this))
    , m_bar(bar)
    , m_countLine(countLine)
{
    list->setModel(m_rows);
    // The delegate takes the list as parent and reads MatchRangesRole to mark the matched text.
    list->setItemDelegate(new MatchMarkDelegate(MessageFilterModel::MatchRangesRole, list));
    QHeaderView* header = list->header();
    header->setSectionsClickable(true);
    // The indicator stays hidden until showSortIndicator finds a sort column.
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &ListFinder::sortBy);

    // The search mode is set before the words, so the new words are filtered in the mode that came
    // with them.
    connect(bar, &QuickFilterBar::Changed, this, [this](const QString& words, bool text) {
        m_rows->SetSearchesText(text);
        m_rows->SetWords(words);
    });
    connect(bar, &QuickFilterBar::CancelSearch, m_rows, &MessageFilterModel::CancelTextSearch);
    connect(m_rows, &MessageFilterModel::TextSearchProgress, bar, &QuickFilterBar::ShowProgress);
    connect(m_rows, &MessageFilterModel::TextSearchEnded, bar, &QuickFilterBar::SearchEnded);
    connect(m_rows, &MessageFilterModel::CountsChanged, this, &ListFinder::showCount);
}

void ListFinder::SetMailbox(const QString& code)
{
    const ListSortChoice kept = ListSortChoice::Stored(code);
    m_rows->SetMailbox(code, columnOf(kept.column), kept.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    showSortIndicator();
}

void ListFinder::sortBy(int column)
{
    if (!MessageFilterModel::Sortable(column))
        return;
    // Suppose the list is sorted by Subject, ascending. A click on Subject gives descending, and a
    // further click gives ascending again. A click on Size gives Size ascending, whatever the old
    // order was.
    const bool again = column == m_rows->SortColumn();
    const Qt::SortOrder order =
        again && m_rows->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_rows->SetSort(column, order);
    showSortIndicator();
    // A choice that cannot be kept only means the index's order at the next start.
    static_cast<void>(ListSortChoice{nameOf(column), order == Qt::DescendingOrder}.Store(m_rows->Mailbox()));
}

void ListFinder::showSortIndicator()
{
    QHeaderView* header = m_list->header();
    // A negative sort column means the rows are unsorted, so no indicator is shown.
    header->setSortIndicatorShown(m_rows->SortColumn() >= 0);
    if (m_rows->SortColumn() >= 0)
        header->setSortIndicator(m_rows->SortColumn(), m_rows->SortOrder());
}

void ListFinder::showCount()
{
    // Without filter words the count line is empty.
    if (!m_rows->Filtering()) {
        m_countLine->clear();
        return;
    }
    // While the mailbox is read, the count is of the part read so far.
    const QLocale locale;
    // Numbers use the default locale's grouping. For example, 12 matches among 3400 rows read so
    // far shows "12 of 3,400 so far" in an English locale.
    m_countLine->setText((m_rows->ReadingMailbox() ? QStringLiteral("%1 of %2 so far") : QStringLiteral("%1 of %2"))
                             .arg(locale.toString(m_rows->rowCount()), locale.toString(m_rows->MailboxCount())));
}
