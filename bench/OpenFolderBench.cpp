/*
 * Times opening a mailbox folder in the main window. An optional fill first writes a synthetic
 * mail index into an empty directory. The window is then shown, and the clock runs from selecting
 * the folder until its first screen is painted, then on until the list model has fetched every
 * row. The client is declared before the window, so it is destroyed after it.
 */
#include "OpenFolderBench.h"

#include "BenchCommon.h"
#include "MainWindowBenchClient.h"

#include "common/MailTreeView.h"
#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageListModel.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTreeView>

#include <cstdio>

namespace {

// Writes count messages into mailbox box of a new mail index in the current directory.
bool fill(const QString& box, qint64 count)
{
    if (!CreateMissingDataFiles(QDir::currentPath()))
        return false;
    EmailStore store;
    const QDate first(2024, 1, 1);
    for (qint64 i = 0; i < count; ++i) {
        // Values cycle with i: the date over 700 days from 2024-01-01 and the time as 12:MM:SS, so
        // i = 3725 gives 12:02:05. The sender cycles over 997 names, every third message is
        // unread, every tenth has attachments, and sizes run from 1500 to 51499.
        const bool written =
            store.Append() && store.FieldPut(EmailField::BoxId, box) &&
            store.FieldPut(EmailField::Date, first.addDays(i % 700)) &&
            store.FieldPut(EmailField::Time, QStringLiteral("12:%1:%2")
                                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                                 .arg(i % 60, 2, 10, QLatin1Char('0'))) &&
            store.FieldPut(EmailField::User, QStringLiteral("ADMIN")) &&
            store.FieldPut(EmailField::From, QStringLiteral("Sender %1 <sender%1@example.com>").arg(i % 997)) &&
            store.FieldPut(EmailField::To, QStringLiteral("me@example.com")) &&
            store.FieldPut(EmailField::Subject, QStringLiteral("Message number %1 about the weekly report").arg(i)) &&
            store.FieldPut(EmailField::Unread, i % 3 == 0) && store.FieldPut(EmailField::Priority, 3) &&
            store.FieldPut(EmailField::Size, 1500 + i % 50000) &&
            store.FieldPut(EmailField::HasAttachments, i % 10 == 0) && store.Commit();
        if (!written)
            return false;
    }
    return true;
}

} // namespace

int runOpenFolderBench(const QStringList& args)
{
    const QString dir = optionValue(args, QStringLiteral("data-dir"));
    const QString box = optionValue(args, QStringLiteral("box"), QStringLiteral("BOX01"));
    const qint64 fillCount = optionValue(args, QStringLiteral("fill"), QStringLiteral("0")).toLongLong();
    if (dir.isEmpty()) {
        std::fprintf(stderr, "usage: orvexmail-bench open-folder --data-dir DIR --box BOX [--fill N]\n");
        return 2;
    }
    if (hasOption(args, QStringLiteral("fill"))) {
        if (QDir(dir).exists() && !QDir(dir).isEmpty()) {
            std::fprintf(stderr, "open-folder: --fill needs a new or empty directory, %s is not\n", qPrintable(dir));
            return 2;
        }
        QDir().mkpath(dir);
    }
    // The index is made and opened in the current directory, so the process moves into dir before
    // fill and before the client is built.
    if (!QDir::setCurrent(dir)) {
        std::fprintf(stderr, "open-folder: cannot enter %s\n", qPrintable(dir));
        return 1;
    }
    if (fillCount > 0 && !fill(box, fillCount))
        return 1;

    const MainWindowBenchClient client;
    if (!client.Ready())
        return 1;

    int result = 0;
    {
        EmailWindowMain window;
        window.resize(1100, 720);
        window.show();
        // Processing events lets the window finish showing before the clock starts.
        QApplication::processEvents();
        QTreeWidgetItem* folder = window.FolderItem(box);
        if (!folder) {
            std::fprintf(stderr, "open-folder: no folder for mailbox %s\n", qPrintable(box));
            result = 2;
        } else {
            QElapsedTimer clock;
            clock.start();
            window.FolderTree()->setCurrentItem(folder);
            // Repainting the viewport at once makes the first-screen time include painting the
            // visible rows.
            window.MessageList()->viewport()->repaint();
            const double firstScreen = clock.nsecsElapsed() / 1e6;
            MessageListModel* model = window.MessageModel();
            // The model hands out rows in batches; fetching until it has no more loads every row.
            // all_rows_ms counts from the same start as the first screen.
            while (model->canFetchMore(QModelIndex()))
                model->fetchMore(QModelIndex());
            const double allRows = clock.nsecsElapsed() / 1e6;
            std::printf("open-folder rows=%d first_screen_ms=%.1f all_rows_ms=%.1f peak_rss_mb=%.1f\n",
                        model->rowCount(), firstScreen, allRows, peakRssMb());
        }
    }
    return result;
}
