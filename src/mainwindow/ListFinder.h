#pragma once

#include "platform/Export.h"

#include <QObject>
#include <QString>

class MessageFilterModel;
class MessageListModel;
class QLabel;
class QTreeView;
class QuickFilterBar;

// Puts the quick filter and the sortable columns between the message list and its rows:
// the list shows a MessageFilterModel over the MessageListModel, the words of the filter
// bar go to it, matches are marked in the rows, the count line says "n of m" while
// words are typed ("n of m so far" while the mailbox is still being read), and a click on a sortable column header sorts by it (a second click
// reverses). The column chosen is kept per mailbox among the settings and chosen again
// when the mailbox is listed the next time, also after a restart.
class ORVEX_EXPORT ListFinder : public QObject
{
    Q_OBJECT

public:
    // Sets the list's model and header; the list, the bar and the count line stay their
    // parents'.
    ListFinder(QTreeView* list, MessageListModel* model, QuickFilterBar* bar, QLabel* countLine, QObject* parent);

    MessageFilterModel* Rows() const { return m_rows; }

    // The mailbox about to be listed (the model lists it when it reads its rows again):
    // its kept sort order is chosen.
    void SetMailbox(const QString& code);

private:
    void sortBy(int column);
    void showSortIndicator();
    void showCount();

    QTreeView* m_list;
    MessageFilterModel* m_rows;
    QuickFilterBar* m_bar;
    QLabel* m_countLine;
};
