/*
 * Exercises WebBrowser, a text view that shows HTML by writing it to a temporary file under
 * GetTempFilePath, loading that file and then removing it. The fixture points the prompter's temp
 * path at a fresh folder, and leftovers() lists any QZ_ files still there so each test can confirm
 * they were erased. The tests cover construction, character encoding, large pages, an unwritable
 * temp folder, occupied names, which resources and links are allowed, history, anchors for GoTop
 * and GoEnd, and printing. AnsweringBrowser overrides ExecDialog so that print dialogs are
 * answered by a function and their class names recorded. UrlRecorder acts as the desktop's URL
 * handler, so the links handed out can be checked.
 */
#include "ScriptedPrompter.h"
#include "TestEnvironment.h"

#include "messagewindows/TempFilename.h"
#include "messagewindows/WebBrowser.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Receives the URLs handed to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Every URL the desktop was asked to open, in order.
    QList<QUrl> opened;

public Q_SLOTS:
    // The slot is named open so that QDesktopServices::setUrlHandler can call it by that name.
    void open(const QUrl& url) { opened << url; }
};

// A view whose print dialogs are answered by the test.
class AnsweringBrowser : public WebBrowser
{
public:
    using WebBrowser::WebBrowser;
    // Declines every dialog by default; tests swap in a function that fills in the dialog before
    // answering.
    std::function<int(QDialog&)> answer = [](QDialog&) { return int(QDialog::Rejected); };
    QStringList dialogs;

protected:
    // Replaces the browser's modal run of a dialog: it records the dialog's class name and returns
    // whatever answer decides, with no user interaction.
    int ExecDialog(QDialog& dialog) override
    {
        dialogs << QString::fromLatin1(dialog.metaObject()->className());
        return answer(dialog);
    }
};

// Encodes a square of one colour as PNG bytes, 24 by 24 by default, so the test can tell from
// screen pixels which image was drawn.
QByteArray pngOf(const QColor& colour, int size = 24)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the pixels exactly equal to colour; a 24 by 24 image drawn unscaled contributes 576.
int pixelsOf(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return count;
}

class WebBrowserTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        folder = tempPath(QStringLiteral("tmp/"));
        ASSERT_TRUE(QDir().mkpath(folder));
        prompter.setTempPath(folder);
    }

    // QDir::System is included so that broken symbolic links are listed as well.
    QStringList leftovers() const
    {
        return QDir(GetTempFilePath()).entryList({QStringLiteral("QZ_*")}, QDir::Files | QDir::System);
    }

    // Clicks the link whose text is linkText.
    static void clickLink(WebBrowser& browser, const QString& linkText)
    {
        // find selects the first occurrence of the text. The cursor is then moved one character
        // into it, so its rectangle lies inside the link rather than on its edge.
        QTextCursor found = browser.document()->find(linkText);
        ASSERT_FALSE(found.isNull()) << linkText.toStdString();
        found.setPosition(found.selectionStart() + 1);
        const QPoint at = browser.cursorRect(found).center();
        // The click goes to the viewport, which receives the mouse events of a scroll-area view.
        QTest::mouseClick(browser.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    ScriptedPrompter prompter;
    QString folder;
};

} // namespace

TEST_F(WebBrowserTest, BuildsABorderlessView)
{
    QWidget owner;
    // The owner, position and size given to the constructor become the parent and the geometry.
    WebBrowser browser(&owner, QPoint(5, 6), QSize(300, 200));
    EXPECT_TRUE(browser.OKAY);
    EXPECT_EQ(browser.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("WebBrowser"));
    EXPECT_EQ(browser.objectName(), QStringLiteral("WEBBROWSER"));
    EXPECT_EQ(browser.geometry(), QRect(5, 6, 300, 200));
}

TEST_F(WebBrowserTest, DisplayHtmlShowsTheTextThroughAFileItErasesAgain)
{
    WebBrowser browser;
    // The text holds characters outside Latin-1 while the meta tag names iso-8859-1; the expected
    // plain text shows they come through as written.
    browser.DisplayHTML(QStringLiteral("<html><head><meta charset=\"iso-8859-1\"></head>"
                                       "<body><p>Grüße aus Köln – 20 €</p></body></html>"));
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("Grüße aus Köln – 20 €"));
    // The file the page was loaded from is already removed, yet source() still names it inside the
    // temp folder.
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    const QString shownFrom = browser.source().toLocalFile();
    EXPECT_TRUE(shownFrom.startsWith(folder)) << shownFrom.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("QZ_\\d{5}\\.htm$")).match(shownFrom).hasMatch());

    // An empty text is an empty page, and leaves nothing behind either.
    browser.DisplayHTML(QString());
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    // An empty text still gets a new file name, different from the previous one.
    EXPECT_NE(browser.source().toLocalFile(), shownFrom);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(WebBrowserTest, SeveralMegabytesAreShownInOnePiece)
{
    QString html = QStringLiteral("<html><body>");
    const QString paragraph = QStringLiteral("<p>") + QString(200, QLatin1Char('x')) + QStringLiteral("</p>");
    // Appends 209-character paragraphs until the text passes 3 MiB, about 15,000 of them. The
    // marker at the end then shows nothing was cut off.
    while (html.size() < 3 * 1024 * 1024)
        html += paragraph;
    html += QStringLiteral("<p>the very end</p></body></html>");
    WebBrowser browser;
    browser.DisplayHTML(html);
    EXPECT_TRUE(browser.toPlainText().endsWith(QStringLiteral("the very end")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(WebBrowserTest, WithoutAWritableTemporaryFolderThePreviousPageStaysAndTheFailureIsReported)
{
    WebBrowser browser;
    browser.DisplayHTML(QStringLiteral("<p>first</p>"));
    // Pointing the temp path at a folder that does not exist makes writing the page file fail.
    prompter.setTempPath(tempPath(QStringLiteral("missing/")));
    // Scripts one error prompt with any text; that text is checked after the call.
    prompter.expectError(std::nullopt);
    browser.DisplayHTML(QStringLiteral("<p>second</p>"));
    // The failed call leaves the first page in place instead of blanking the view.
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("first"));
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_TRUE(prompter.asked().first().text.contains(QStringLiteral("cannot be shown")))
        << prompter.asked().first().text.toStdString();
}

TEST_F(WebBrowserTest, NamesTakenInTheSharedTemporaryFolderDoNotBlankTheBody)
{
    const QString elsewhere = tempPath(QStringLiteral("elsewhere"));
    // Makes all 100,000 QZ_nnnnn.htm names directly in the shared folder links to one missing
    // path. The browser's files go to the user folder below it, so the page must still show.
    for (int n = 0; n < 100000; ++n) {
        ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("QZ_%1.htm").arg(n, 5, 10, QLatin1Char('0'))));
    }
    WebBrowser browser;
    browser.DisplayHTML(QStringLiteral("<p>still shown</p>"));
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("still shown"));
    // Had anything been written through one of the links, elsewhere would now exist.
    EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "no planted link was followed";
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(WebBrowserTest, RunsNoScriptAndFetchesNothingButShowsTheMessagesOwnImages)
{
    QTcpServer remote;
    // A local server listening on a free port gives the remote image a real address; any request
    // for it would show up as a pending connection.
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, 0));
    const QString remoteImage = QStringLiteral("http://127.0.0.1:%1/pixel.gif").arg(remote.serverPort());
    // A green image and a magenta style sheet sit in the folder, and neither is expected to
    // appear.
    writeTextFile(folder + QStringLiteral("green.png"), pngOf(Qt::green));
    writeTextFile(folder + QStringLiteral("style.css"), "p { background-color: #ff00ff }");
    const QString dataImage =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(Qt::blue).toBase64());

    WebBrowser browser;
    QStringList asked;
    browser.SetCidLookup([&](const QString& id) {
        asked << id;
        return id == QStringLiteral("logo@example.com") ? pngOf(Qt::red) : QByteArray();
    });
    browser.resize(600, 400);
    browser.show();
    // The page mixes what may be shown, a cid: image and a data: image, with what must not:
    // scripts, imported style sheets, a remote image, and local images by relative and file:
    // paths.
    browser.DisplayHTML(QStringLiteral("<html><head><style>@import url(style.css); @import url(") + folder +
                        QStringLiteral("style.css);</style>"
                                       "<script>document.write('SCRIPT RAN')</script></head><body>"
                                       "<p>Hello</p>"
                                       "<img src=\"cid:logo@example.com\">"
                                       "<img src=\"") +
                        remoteImage +
                        QStringLiteral("\" width=\"40\" height=\"40\">"
                                       "<img src=\"green.png\">"
                                       "<img src=\"file://") +
                        folder +
                        QStringLiteral("green.png\">"
                                       "<img src=\"") +
                        dataImage +
                        QStringLiteral("\">"
                                       "<img src=\"cid:unknown@example.com\" width=\"30\" height=\"30\">"
                                       "<script type=\"text/javascript\">alert('SCRIPT RAN')</script>"
                                       "</body></html>"));
    // Grabs the painted viewport, so the colour counts reflect what was actually drawn.
    const QImage picture = browser.viewport()->grab().toImage();

    EXPECT_FALSE(browser.toPlainText().contains(QStringLiteral("SCRIPT RAN")));
    // A threshold of 200 pixels, out of 576 in a full square, shows that each allowed image was
    // drawn.
    EXPECT_GT(pixelsOf(picture, Qt::red), 200) << "the message's own image";
    EXPECT_GT(pixelsOf(picture, Qt::blue), 200) << "a data: image";
    // Zero for green and for magenta means neither local image path nor either @import was used.
    EXPECT_EQ(pixelsOf(picture, Qt::green), 0) << "no local file";
    EXPECT_EQ(pixelsOf(picture, QColor(255, 0, 255)), 0) << "no style sheet from outside";
    EXPECT_TRUE(asked.contains(QStringLiteral("logo@example.com")));
    EXPECT_TRUE(asked.contains(QStringLiteral("unknown@example.com")));

    // Asking for the remote image directly yields a 1 by 1 fully transparent image in place of a
    // download.
    const QImage blocked = browser.loadResource(QTextDocument::ImageResource, QUrl(remoteImage)).value<QImage>();
    EXPECT_EQ(blocked.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(blocked.pixel(0, 0)), 0);
    // Lets any connection attempt reach the server before checking that none arrived.
    QCoreApplication::processEvents();
    EXPECT_FALSE(remote.hasPendingConnections());
}

TEST_F(WebBrowserTest, LinksToThePageMoveWithinItAndWebLinksGoToTheDesktop)
{
    UrlRecorder desktop;
    // Registers the recorder for the three schemes; the handlers are removed at the end of the
    // test.
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");

    WebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    // Eighty filler paragraphs push the anchor below the visible area, so jumping to it has to
    // scroll.
    browser.DisplayHTML(
        QStringLiteral("<p><a href=\"#later\">jump later</a> <a href=\"https://example.com/x?a=1\">web page</a> "
                       "<a href=\"mailto:ann@example.com\">write ann</a> "
                       "<a href=\"javascript:alert(1)\">run script</a> "
                       "<a href=\"file:///etc/passwd\">local file</a> "
                       "<a href=\"other.htm\">other page</a></p>") +
        QString(80, QLatin1Char('\n')).replace(QStringLiteral("\n"), QStringLiteral("<p>filler</p>")) +
        QStringLiteral("<p><a name=\"later\"></a>Later</p>"));
    const QUrl page = browser.source();

    clickLink(browser, QStringLiteral("web page"));
    clickLink(browser, QStringLiteral("write ann"));
    clickLink(browser, QStringLiteral("run script"));
    clickLink(browser, QStringLiteral("local file"));
    clickLink(browser, QStringLiteral("other page"));
    // Only the https and mailto links reach the desktop; the javascript, file and relative links
    // lead nowhere.
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/x?a=1")),
                                           QUrl(QStringLiteral("mailto:ann@example.com"))}));
    EXPECT_EQ(browser.source(), page);
    // None of those five clicks added a history entry.
    EXPECT_EQ(browser.backwardHistoryCount(), 0);

    clickLink(browser, QStringLiteral("jump later"));
    EXPECT_EQ(browser.source().fragment(), QStringLiteral("later"));
    EXPECT_GT(browser.verticalScrollBar()->value(), 0);
    // The in-page jump adds one history entry, and going back returns to the page with its full
    // text.
    EXPECT_EQ(browser.backwardHistoryCount(), 1);
    browser.HTMLPageGoBack();
    EXPECT_EQ(browser.source(), page);
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Later")));

    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(WebBrowserTest, AWebLinkTheDesktopCannotOpenIsReported)
{
    // The offscreen desktop opens nothing.
    prompter.expectError(QStringLiteral("The link could not be opened:\r\nftp://example.com/file"),
                         QStringLiteral("WebBrowser"));
    WebBrowser browser;
    browser.resize(400, 200);
    browser.show();
    // No handler is registered for ftp, so the desktop fails and the browser reports the link on
    // its own line, after CR LF, under the title WebBrowser.
    browser.DisplayHTML(QStringLiteral("<p><a href=\"ftp://example.com/file\">download</a></p>"));
    clickLink(browser, QStringLiteral("download"));
    // scriptUsedUp confirms that the one scripted error was actually shown.
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(WebBrowserTest, BackAndForwardWalkThePagesShownAfterTheirFilesAreGone)
{
    WebBrowser browser;
    browser.HTMLPageGoBack(); // no history: nothing happens, nothing is reported
    browser.HTMLPageGoForward();
    EXPECT_TRUE(browser.toPlainText().isEmpty());

    // Each DisplayHTML adds a history step. Going forward at the newest page, or back at the
    // oldest, leaves the text unchanged.
    browser.DisplayHTML(QStringLiteral("<p>first message</p>"));
    browser.DisplayHTML(QStringLiteral("<p>second message</p>"));
    browser.HTMLPageGoForward();
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("second message"));
    browser.HTMLPageGoBack();
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("first message"));
    browser.HTMLPageGoBack();
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("first message"));
    browser.HTMLPageGoForward();
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("second message"));

    // A new page drops the pages ahead of it.
    browser.HTMLPageGoBack();
    // Showing a page after going back drops the pages ahead, so back now lands on the first
    // message.
    browser.DisplayHTML(QStringLiteral("<p>third message</p>"));
    EXPECT_EQ(browser.forwardHistoryCount(), 0);
    browser.HTMLPageGoBack();
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("first message"));
    // No file of any page is left, although back and forward still showed them.
    EXPECT_TRUE(leftovers().isEmpty());
}

// Quit ends the browser's work: no page, no history; it takes any arguments and gives the
// browser's result, which is none.
TEST_F(WebBrowserTest, QuitDropsThePageAndTheHistory)
{
    WebBrowser browser;
    browser.DisplayHTML(QStringLiteral("<p>first message</p>"));
    browser.DisplayHTML(QStringLiteral("<p>second message</p>"));
    EXPECT_FALSE(browser.Quit(QVariantList{1, QStringLiteral("any")}).isValid());
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    EXPECT_FALSE(browser.isBackwardAvailable());
    browser.HTMLPageGoBack();
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    // A second Quit without arguments, on an already empty browser, also returns no value.
    EXPECT_FALSE(browser.Quit().isValid());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(WebBrowserTest, TopAndEndJumpToTheirAnchorsOrTheEdgesOfThePage)
{
    auto lines = [](int from, int to) {
        QString text;
        for (int i = from; i < to; ++i)
            text += QStringLiteral("<p>line %1</p>").arg(i);
        return text;
    };
    WebBrowser browser;
    browser.resize(400, 200);
    browser.show();
    browser.GoEnd(); // no page: nothing
    EXPECT_TRUE(browser.source().isEmpty());

    // Anchors inside the page are where the jumps go.
    browser.DisplayHTML(lines(0, 20) + QStringLiteral("<p><a name=\"top\"></a>top</p>") + lines(20, 60) +
                        QStringLiteral("<p><a name=\"end\"></a>end</p>") + lines(60, 120));
    QScrollBar* scroll = browser.verticalScrollBar();
    // The page must be taller than the view for the scroll positions to mean anything.
    ASSERT_GT(scroll->maximum(), 0);
    browser.GoEnd();
    const int end = scroll->value();
    EXPECT_GT(end, 0);
    EXPECT_LT(end, scroll->maximum());
    browser.GoTop();
    EXPECT_GT(scroll->value(), 0);
    EXPECT_LT(scroll->value(), end);

    // Without them, the edges of the page.
    browser.DisplayHTML(lines(0, 120));
    browser.GoEnd();
    // With no anchors named top or end, GoEnd scrolls to the maximum and GoTop back to 0.
    EXPECT_EQ(scroll->value(), scroll->maximum());
    browser.GoTop();
    EXPECT_EQ(scroll->value(), 0);
}

TEST_F(WebBrowserTest, PrintingAndPreviewNeedAPage)
{
    AnsweringBrowser browser;
    // Without a page, Print and PrintPreview open no dialog, while PageSetup still shows its
    // dialog.
    browser.Print();
    browser.PrintPreview();
    EXPECT_TRUE(browser.dialogs.isEmpty());
    browser.PageSetup();
    EXPECT_EQ(browser.dialogs, QStringList{QStringLiteral("QPageSetupDialog")});
}

TEST_F(WebBrowserTest, PrintPrintsThePageAndPreviewShowsIt)
{
    AnsweringBrowser browser;
    browser.DisplayHTML(QStringLiteral("<h1>Printed message</h1><p>body</p>"));

    browser.Print(); // declined: nothing printed
    const QString pdf = folder + QStringLiteral("printed.pdf");
    // Accepts only the print dialog, after sending its printer's output to a PDF file in the temp
    // folder; any other dialog is declined.
    browser.answer = [&](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (!print)
            return int(QDialog::Rejected);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    };
    browser.Print();
    // The output starts with the PDF signature, so the accepted print was written.
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF"));

    int previewPages = 0;
    // Shows the preview dialog long enough to process events, reads how many pages the preview
    // widget laid out, then declines.
    browser.answer = [&](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        if (auto* preview = dialog.findChild<QPrintPreviewWidget*>())
            previewPages = preview->pageCount();
        dialog.hide();
        return int(QDialog::Rejected);
    };
    browser.PrintPreview();
    // The short page fits on one printed page.
    EXPECT_EQ(previewPages, 1);
    // The dialog log holds the declined print, the accepted print and the preview, in that order.
    EXPECT_EQ(browser.dialogs, (QStringList{QStringLiteral("QPrintDialog"), QStringLiteral("QPrintDialog"),
                                            QStringLiteral("QPrintPreviewDialog")}));
}

#include "WebBrowserTest.moc"
