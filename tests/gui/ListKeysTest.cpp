#include "MainWindowFixture.h"

#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageListModel.h"

#include <QTest>
#include <QTreeView>

namespace {

const QString Inbox = QStringLiteral("BOX01");

class ListKeysTest : public MainWindowFixture
{ };

// More messages than the list reads in one batch: End must still reach the last in one
// press, and Home the first.
TEST_F(ListKeysTest, EndAndHomeReachTheLastAndFirstRowInOnePress)
{
    const int count = DbTableModel::BatchSize * 2 + 10;
    qint64 first = 0;
    qint64 last = 0;
    for (int i = 0; i < count; ++i) {
        last = addMail({Inbox, QStringLiteral("Ann <ann@example.org>"), QStringLiteral("me@example.org"),
                        QStringLiteral("Message %1").arg(i), false, false, QDate(2026, 1, 1).addDays(i)});
        if (i == 0)
            first = last;
    }
    selectFolder(Inbox);
    EmailWindowMain& w = window();
    w.show();
    QTreeView* list = w.MessageList();
    list->setFocus();
    selectRows({0});

    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(w.SelectedRecNos(), QList<qint64>{last});
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(w.SelectedRecNos(), QList<qint64>{first});
}

} // namespace
