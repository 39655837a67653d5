#pragma once

#include "platform/Export.h"

#include <QByteArray>
#include <QHash>
#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <memory>

class QDialog;
class QPrinter;

// The HTML view of a message body. DisplayHTML writes the text to a new temporary file
// ("QZ_" + five digits + ".htm" in the user's private temporary folder, readable by its
// owner only), lets the view read it, and erases it again. The view keeps a back and forward history, jumps to the "top" and
// "end" anchors, and offers page setup, print and print preview.
//
// A message is never trusted: it runs no scripts, and the view fetches nothing, neither
// from the network nor from local files. The only images shown are those the message
// carries itself: "cid:" references, answered by the lookup given to SetCidLookup, and
// "data:" URLs. Other images leave a blank space, style sheets from outside are ignored.
// A link to a place in the same page moves there (and into the history); a web or mail
// link (http, https, ftp, mailto) goes to the desktop's handler for it; any other link
// does nothing.
//
// The view operations report nothing: going back with no history, forward at its end,
// to an anchor or printing with no page shown does nothing.
class ORVEX_EXPORT WebBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    // The message's own parts by Content-ID (without the angle brackets); an empty
    // result means there is no such part.
    using CidLookup = std::function<QByteArray(const QString& contentId)>;

    // Borderless, caption "WebBrowser", object name "WEBBROWSER". A valid size places the
    // view at origin with that size.
    explicit WebBrowser(QWidget* owner = nullptr, const QPoint& origin = QPoint(), const QSize& size = QSize());
    ~WebBrowser() override;

    // True once the view is built.
    bool OKAY = false;

    // Shows html in place of the current page. When the temporary file cannot be created
    // or written in full, the view keeps what it showed and the failure is reported in an
    // error box.
    void DisplayHTML(const QString& html);
    void SetCidLookup(CidLookup lookup);

    WebBrowser& HTMLPageGoBack();
    WebBrowser& HTMLPageGoForward();
    // To the anchor "top", or the start of the page when it has none.
    WebBrowser& GoTop();
    // To the anchor "end", or the end of the page when it has none.
    WebBrowser& GoEnd();
    WebBrowser& PageSetup();
    WebBrowser& Print();
    WebBrowser& PrintPreview();
    // Ends the browser's work, as the automation method "Quit" of a browser does: the page
    // and the history are dropped and the view is empty. Takes any arguments; the result is
    // the browser's, which has none (an invalid QVariant).
    QVariant Quit(const QVariantList& arguments = {});

    // The view's resources, as described above.
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    // Runs the page setup, print or print preview dialog; returns its result.
    virtual int ExecDialog(QDialog& dialog);

private:
    void FollowLink(const QUrl& link);
    void GoToAnchor(const QString& anchor, bool toEnd);
    bool HasAnchor(const QString& anchor) const;
    bool HasPage() const;
    QString FreeTempFilename() const;
    void ReportNotShown(const QString& reason);
    QString ReadPage(const QUrl& page);
    void ForgetPagesOutsideHistory();
    QPrinter& Printer();

    CidLookup m_cidLookup;
    // The text of every page still in the history: its file is gone once read.
    QHash<QUrl, QString> m_pages;
    QUrl m_loading;
    std::unique_ptr<QPrinter> m_printer;
};
