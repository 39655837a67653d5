/*
 * Lays out and styles the main window's central area and sizes the message list's columns. Arrange
 * builds nested layouts: a page column with the header over a horizontal splitter, which holds the
 * folder column and the message column. It then sets fonts, colours and list behaviour.
 * SizeColumns works from the list's bold font, so every column also fits unread rows.
 */
#include "mainwindow/MainWindowLook.h"

#include "common/MailTreeView.h"
#include "mainwindow/MessageListModel.h"
#include "platform/runtime/RunTime.h"

#include <QDate>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Widths of the visible list columns in characters of the list's font.
const int ColumnWidths[MessageListModel::VisibleColumns] = {3, 8, 8, 15, 25, 7, 3};

// A bold font of the given size; the style hint lets Qt pick a sans-serif face when the named
// family is missing.
QFont SansSerif(int points)
{
    QFont font(QStringLiteral("Microsoft Sans Serif"), points, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

void MainWindowLook::Arrange(QWidget& central, QLabel& header, QLabel& caption, QTreeWidget& tree, QWidget& filterBar,
                             QTreeView& list)
{
    auto* folders = new QWidget(&central);
    auto* folderColumn = new QVBoxLayout(folders);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(0);
    folderColumn->addWidget(&caption);
    folderColumn->addWidget(&tree, 1);
    auto* split = new QSplitter(Qt::Horizontal, &central);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    // The quick filter above the messages.
    auto* messages = new QWidget(&central);
    auto* messageColumn = new QVBoxLayout(messages);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(0);
    messageColumn->addWidget(&filterBar);
    messageColumn->addWidget(&list, 1);
    split->addWidget(folders);
    split->addWidget(messages);
    // Only the message side stretches, so widening the window widens the list and leaves the
    // folder column as it is. The starting sizes come from the widths the tree and the list have
    // at this point.
    split->setStretchFactor(1, 1);
    split->setSizes({tree.width(), list.width()});
    // Giving central this layout requires that central has no layout yet.
    auto* page = new QVBoxLayout(&central);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(&header);
    page->addWidget(split, 1);

    header.setFont(SansSerif(26));
    // Keeps the header at the height it has when Arrange runs, whatever height the layout would
    // give it.
    header.setFixedHeight(header.height());
    header.setStyleSheet(QStringLiteral("QLabel { background: rgb(128,128,128); color: white; padding-left: 10px; }"));
    header.setTextFormat(Qt::PlainText);
    caption.setFont(SansSerif(8));
    caption.setContentsMargins(6, 3, 6, 3);

    tree.setHeaderHidden(true);
    tree.setRootIsDecorated(true);
    tree.setIndentation(16);
    QPalette treePalette = tree.palette();
    treePalette.setColor(QPalette::Base, MailTreeView::FolderBackground());
    tree.setPalette(treePalette);
    tree.setAutoFillBackground(true);
    tree.setIconSize(QSize(16, 16));

    list.setRootIsDecorated(false);
    list.setUniformRowHeights(true);
    list.setItemsExpandable(false);
    list.setSortingEnabled(false);
    list.setAllColumnsShowFocus(true);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setIconSize(QSize(16, 16));
    list.setAlternatingRowColors(true);
}

void MainWindowLook::SizeColumns(QTreeView& list)
{
    auto* header = list.header();
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = list.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int unit = metrics.averageCharWidth();
    // Example: an average width of 7 and a focus margin of 1 give a padding of 14, so a
    // 25-character column is 189 pixels wide.
    const int padding = 2 * list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 12;
    for (int column = 0; column < MessageListModel::VisibleColumns; ++column)
        list.setColumnWidth(column, ColumnWidths[column] * unit + padding);
    // The state column shows only an icon, so it is sized to the icon plus padding instead of by
    // its character count.
    list.setColumnWidth(MessageListModel::StateColumn, list.iconSize().width() + padding);
    // The date and time columns grow to fit a sample date as DToC formats it and a full time, but
    // they never shrink below their character width.
    list.setColumnWidth(MessageListModel::DateColumn,
                        std::max(list.columnWidth(MessageListModel::DateColumn),
                                 metrics.horizontalAdvance(DToC(QDate(2000, 12, 28))) + padding));
    list.setColumnWidth(MessageListModel::TimeColumn,
                        std::max(list.columnWidth(MessageListModel::TimeColumn),
                                 metrics.horizontalAdvance(QStringLiteral("00:00:00")) + padding));
    header->setSectionResizeMode(MessageListModel::SubjectColumn, QHeaderView::Stretch);
    list.setColumnHidden(MessageListModel::ToColumn, true);
    list.setColumnHidden(MessageListModel::UnreadColumn, true);
}
