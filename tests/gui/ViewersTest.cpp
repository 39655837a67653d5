/*
 * Exercises the viewer dialogs on top of the main-window fixture: MessageSourceDialog and
 * ViewerDlg with their text limits and layout, and EmailPropertiesDialog filled from a stored mail
 * record. The properties tests add a record, open the dialog on its record number and read labels
 * by object name. The header tests answer the source dialog from a zero-delay timer, which runs
 * while SourceButton is still open and closes that dialog with BtnOK after copying its text. The
 * last test writes a header with a leading trace line straight to the store, then checks that the
 * dialog shows the header without that line while the record keeps it.
 */
#include "MainWindowFixture.h"

#include "common/Icons.h"
#include "common/MailTreeView.h"
#include "common/ViewerDlg.h"
#include "mainwindow/EmailPropertiesDialog.h"
#include "mainwindow/EmailWindowMain.h"
#include "platform/mail/CEmail.h"
#include "platform/runtime/RunTime.h"
#include "store/EmailStore.h"

#include <QDateTime>
#include <QTimeZone>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QTimer>

class ViewersTest : public MainWindowFixture
{ };

// A source dialog has a fixed title and size, a limit of one million characters and a fixed-pitch
// text area; a plain ViewerDlg starts untitled with a limit of 0.
TEST_F(ViewersTest, MessageSourceShowsTheTextWithItsLimit)
{
    const QString header = QStringLiteral("Subject: x\r\nFrom: y\r\n");
    MessageSourceDialog source(nullptr, header);
    EXPECT_EQ(source.windowTitle(), QStringLiteral("Message Source"));
    EXPECT_EQ(source.size(), QSize(500, 300));
    EXPECT_EQ(source.TextLimit(), 1000000);
    EXPECT_TRUE(source.TextValue().startsWith(QStringLiteral("Subject: x")));
    auto* info = source.findChild<QPlainTextEdit*>(QStringLiteral("INFO"));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->font().fixedPitch());

    ViewerDlg plain;
    EXPECT_EQ(plain.windowTitle(), QString());
    EXPECT_EQ(plain.TextLimit(), 0);
    struct Case
    {
        QVariant value;
        int limit;
    };
    // SetTextLimit returns the value it was given unchanged, but only the positive integer becomes
    // the limit. The string 12, zero and -3 each leave the limit at 0, and 5 sets it.
    for (const Case& c : {Case{QStringLiteral("12"), 0}, Case{0, 0}, Case{-3, 0}, Case{5, 5}}) {
        EXPECT_EQ(plain.SetTextLimit(c.value), c.value);
        EXPECT_EQ(plain.TextLimit(), c.limit);
    }
    // With the limit at 5, ten characters are cut to their first five, 01234.
    plain.SetTextValue(QStringLiteral("0123456789"));
    EXPECT_EQ(plain.TextValue(), QStringLiteral("01234"));
}

TEST_F(ViewersTest, ResizingKeepsButtonAndGripInTheCorner)
{
    ViewerDlg viewer;
    viewer.show();
    // Holds the OK button's margin from the right edge at the previous size; -1 means no size has
    // been measured yet.
    int okMargin = -1;
    for (const QSize size : {QSize(460, 230), QSize(700, 500)}) {
        viewer.resize(size);
        // Makes the layout place the children now, so the geometries read below reflect the new
        // size.
        viewer.layout()->activate();
        auto* ok = viewer.findChild<QPushButton*>(QStringLiteral("BTNOK"));
        auto* grip = viewer.findChild<QSizeGrip*>(QStringLiteral("SIZER"));
        auto* info = viewer.findChild<QPlainTextEdit*>(QStringLiteral("INFO"));
        // The grip's bottom-right pixel must be the window's last pixel, for example (699, 499) at
        // 700 by 500.
        EXPECT_EQ(grip->geometry().bottomRight(), QPoint(size.width() - 1, size.height() - 1));
        // The button keeps its distance to the right edge.
        const int margin = size.width() - ok->geometry().right();
        // The first size has nothing to compare with; from the second on, the margin must equal
        // the one measured before.
        if (okMargin >= 0) {
            EXPECT_EQ(margin, okMargin);
        }
        okMargin = margin;
        // The button sits within the bottom 40 pixels, and the text area spans the full width and
        // all but 50 pixels of the height.
        EXPECT_GT(ok->geometry().top(), size.height() - 40);
        EXPECT_EQ(info->width(), size.width());
        EXPECT_GT(info->height(), size.height() - 50);
    }
}

TEST_F(ViewersTest, PropertiesShowTheParsedDatesAndSender)
{
    // Builds a message in memory with priority 1 and a UTC time stamp, then stores it to get a
    // record number for the dialog.
    CEmail message(MailStorage);
    message.SetSubject(QStringLiteral("Dated"));
    message.SetFromAddress(QStringLiteral("ann@example.com"));
    message.SetPriority(1);
    message.SetTimeStamp(QDateTime(QDate(2026, 3, 2), QTime(9, 15, 0), QTimeZone::utc()));
    message.SetBody(QStringLiteral("x"));
    ASSERT_TRUE(MailIndex->AddEmailForTransmission(message));
    // RecNo is read right after the add, giving the record the dialog should open.
    const qint64 rec = MailIndex->RecNo();
    EmailPropertiesDialog dialog(&window(), rec);
    // Fetches a label's text by object name. A missing label would be dereferenced, so every name
    // used here must exist in the dialog.
    auto text = [&dialog](const char* name) { return dialog.findChild<QLabel*>(QLatin1String(name))->text(); };
    EXPECT_EQ(text("FROMINFOTEXT"), dialog.Email().FromAddress());
    EXPECT_EQ(text("PRIORITYTEXT"), QStringLiteral("1"));
    // The received text is the formatted date, one space and the time, both taken from the message
    // the dialog loaded.
    EXPECT_EQ(text("RECEIVEDTEXT"), DToC(dialog.Email().MailDate()) + QLatin1Char(' ') + dialog.Email().MailTime());
    EXPECT_TRUE(dialog.Email().MailDate().isValid());
    EXPECT_FALSE(text("SENTTEXT").isEmpty());
    // The picture at the top is the letter, not the window icon.
    const QImage picture = dialog.findChild<QLabel*>(QStringLiteral("LETTERICON"))->pixmap().toImage();
    // Both images are converted to one pixel format, so the comparison looks at pixels rather than
    // at how each image was stored.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32),
              letter_ico().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32));
}

TEST_F(ViewersTest, PropertiesShowTheRecordAndItsHeader)
{
    // A record added to BOX02 with the subject Quarterly figures. The folder tree is set to BOX02
    // before the dialog opens, and the location label is expected to read BOX02.
    const qint64 rec = addMail({QStringLiteral("BOX02"), QStringLiteral("me"), QStringLiteral("ann@example.com"),
                                QStringLiteral("Quarterly figures")});
    EmailWindowMain& w = window();
    w.FolderTree()->setCurrentItem(w.FolderItem(QStringLiteral("BOX02")));
    EmailPropertiesDialog dialog(&w, rec);
    auto text = [&dialog](const char* name) { return dialog.findChild<QLabel*>(QLatin1String(name))->text(); };
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Email Properties"));
    EXPECT_EQ(text("LOCATIONTEXT"), QStringLiteral("BOX02"));
    // Values expected for this record: priority 3, a size padded to seven characters and an empty
    // received text.
    EXPECT_EQ(text("PRIORITYTEXT"), QStringLiteral("3"));
    EXPECT_EQ(text("SIZETEXT"), QStringLiteral("    2KB"));
    EXPECT_EQ(text("FROMINFOTEXT1"), QStringLiteral("Mail Message"));
    EXPECT_EQ(text("TITLEINFOTEXT"), QStringLiteral("Quarterly figures"));
    EXPECT_EQ(text("RECEIVEDTEXT"), QString());
    EXPECT_TRUE(text("TITLETEXT3").size() > 0 &&
                dialog.findChild<QLabel*>(QStringLiteral("TITLETEXT3"))->font().bold());

    // The header button shows the stored header text, not the whole message.
    QString shown;
    // Runs once events are processed while SourceButton's dialog is open. It finds the visible
    // source dialog among the top-level widgets, copies its text and closes it so SourceButton can
    // return.
    QTimer::singleShot(0, [&shown] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* source = qobject_cast<MessageSourceDialog*>(top); source && source->isVisible()) {
                shown = source->TextValue();
                source->BtnOK();
            }
    });
    dialog.SourceButton();
    // Only the header lines are expected, carrying the subject and sender that addMail stored.
    EXPECT_EQ(shown, QStringLiteral("Subject: Quarterly figures\nFrom: me\n"));
}

// The header button shows the header as it came from the server: the trace line the client
// put at its top for its own use stays in the record but is not shown.
TEST_F(ViewersTest, MessageHeaderLeavesOutTheClientsTraceLine)
{
    const qint64 rec = addMail(
        {QStringLiteral("BOX01"), QStringLiteral("me"), QStringLiteral("ann@example.com"), QStringLiteral("Traced")});
    const QString traced = QStringLiteral("X-UIDL: uid-7 (0123456789abcdef)\nSubject: Traced\nFrom: me\n");
    {
        // The store lives in its own scope, so it commits and is released before the dialog reads
        // the record.
        EmailStore store;
        ASSERT_TRUE(store.GoTo(rec));
        // Overwrites the header with one whose first line is the trace line.
        EXPECT_TRUE(store.FieldPut(EmailField::Header, traced));
        EXPECT_TRUE(store.Commit());
    }
    EmailWindowMain& w = window();
    EmailPropertiesDialog dialog(&w, rec);
    QString shown;
    // Uses the same capture as the previous test: it keeps the source dialog's text and closes
    // that dialog while SourceButton waits.
    QTimer::singleShot(0, [&shown] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* source = qobject_cast<MessageSourceDialog*>(top); source && source->isVisible()) {
                shown = source->TextValue();
                source->BtnOK();
            }
    });
    dialog.SourceButton();
    EXPECT_EQ(shown, QStringLiteral("Subject: Traced\nFrom: me\n"));
    // The stored header still starts with the trace line; only the display leaves it out.
    EXPECT_EQ(fieldOf(rec, EmailField::Header).toString(), traced) << "the record keeps it";
}
