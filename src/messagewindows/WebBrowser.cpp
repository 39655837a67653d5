/*
 * Shows a message's HTML by writing it to a new owner-only temporary file, pointing the view at
 * that file so that loadResource reads it through ReadPage, and then deleting the file. The page
 * text stays in m_pages, so going back and forward still finds it after the file is gone.
 * m_loading names the only URL whose file may be read from disk; every other HTML request is
 * answered from m_pages alone, and images come only from the cid lookup or data: URLs. Links
 * inside the page move with setSource, web and mail links go to the desktop, and setup, print and
 * preview share one printer that is made lazily.
 */
#include "messagewindows/WebBrowser.h"

#include "messagewindows/TempFilename.h"
#include "platform/gui/Prompter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// How many names FreeTempFilename draws before it gives up because each one matches a page still
// in m_pages.
constexpr int kNameAttempts = 16;

QUrl pageOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

// The scheme is lowercased first, so "HTTPS:" and "MailTo:" count as well.
bool isOutsideLink(const QUrl& url)
{
    static const QSet<QString> schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                       QStringLiteral("mailto")};
    return schemes.contains(url.scheme().toLower());
}

// What stands in for an image the view does not load: nothing to see.
QImage blankImage()
{
    // A valid image rather than an empty QVariant; loadResource keeps the empty result for data:
    // URLs only.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

WebBrowser::WebBrowser(QWidget* owner, const QPoint& origin, const QSize& size)
    : QTextBrowser(owner)
{
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(12);
    setWindowTitle(QStringLiteral("WebBrowser"));
    setObjectName(QStringLiteral("WEBBROWSER"));
    // With both off, a click only emits anchorClicked and the view does not navigate by itself;
    // FollowLink decides everything.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    if (size.isValid())
        setGeometry(QRect(origin, size));
    connect(this, &QTextBrowser::anchorClicked, this, &WebBrowser::FollowLink);
    // Set last, once the view is fully built.
    OKAY = true;
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::DisplayHTML(const QString& html)
{
    // Order matters: pick a name, create the file new, write it, load it while m_loading holds its
    // URL, clear m_loading, prune the cache, delete the file.
    const QString path = FreeTempFilename();
    if (path.isEmpty()) {
        ReportNotShown(QStringLiteral("no new file can be made in the temporary folder %1")
                           .arg(QDir::toNativeSeparators(GetTempFilePath())));
        return;
    }
    QFile file(path);
    // A new file only: a name taken in the meantime (or a link planted there) is not written through.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        ReportNotShown(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const QByteArray bytes = html.toUtf8();
    // True only if every byte was written and the flush succeeded; the error text is read before
    // close.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString writeError = file.errorString();
    file.close();
    if (written) {
        // While m_loading holds this URL, ReadPage is allowed to read the file from disk;
        // afterwards only the cached copy answers.
        m_loading = QUrl::fromLocalFile(path);
        setSource(m_loading, QTextDocument::HtmlResource);
        m_loading.clear();
        ForgetPagesOutsideHistory();
    } else {
        ReportNotShown(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), writeError));
    }
    // The file is removed on success and on write failure alike; the text now lives only in
    // m_pages.
    file.remove();
}

void WebBrowser::ReportNotShown(const QString& reason)
{
    Prompter::instance().errorBox(window(), QString(), QStringLiteral("The message text cannot be shown: ") + reason);
}

void WebBrowser::SetCidLookup(CidLookup lookup)
{
    m_cidLookup = std::move(lookup);
}

WebBrowser& WebBrowser::HTMLPageGoBack()
{
    backward();
    return *this;
}

WebBrowser& WebBrowser::HTMLPageGoForward()
{
    forward();
    return *this;
}

WebBrowser& WebBrowser::GoTop()
{
    GoToAnchor(QStringLiteral("top"), false);
    return *this;
}

WebBrowser& WebBrowser::GoEnd()
{
    GoToAnchor(QStringLiteral("end"), true);
    return *this;
}

WebBrowser& WebBrowser::PageSetup()
{
    // The dialog edits the shared printer, so the settings carry over to Print and PrintPreview.
    QPageSetupDialog dialog(&Printer(), this);
    ExecDialog(dialog);
    return *this;
}

WebBrowser& WebBrowser::Print()
{
    if (!HasPage())
        return *this;
    QPrintDialog dialog(&Printer(), this);
    if (ExecDialog(dialog) == QDialog::Accepted)
        document()->print(&Printer());
    return *this;
}

WebBrowser& WebBrowser::PrintPreview()
{
    if (!HasPage())
        return *this;
    QPrintPreviewDialog dialog(&Printer(), this);
    // Preview repaints by printing the document onto the preview's own printer each time it asks.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { document()->print(printer); });
    ExecDialog(dialog);
    return *this;
}

QVariant WebBrowser::Quit(const QVariantList&)
{
    // Drops everything the view holds, including the cached page texts that history navigation
    // would need.
    m_loading.clear();
    clearHistory();
    clear();
    m_pages.clear();
    return {};
}

QVariant WebBrowser::loadResource(int type, const QUrl& name)
{
    switch (type) {
    // Fragments are stripped, so a jump to "#end" is answered from the cache entry of the page.
    case QTextDocument::HtmlResource: return ReadPage(pageOf(name));
    case QTextDocument::ImageResource:
        if (name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) == 0 && m_cidLookup) {
            // The Content-ID is taken percent-decoded from the URL path; bytes that QImage cannot
            // decode give the blank image.
            const QImage image = QImage::fromData(m_cidLookup(name.path(QUrl::FullyDecoded)));
            return image.isNull() ? blankImage() : image;
        }
        // The document decodes data: URLs itself once this gives nothing.
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return QVariant();
        // Any other scheme, such as http or file, gets the blank image, so nothing is fetched.
        return blankImage();
    default:
        // An empty, non-null text: the document must not go looking for the file itself.
        return QString(QLatin1String(""));
    }
}

// Modal; being virtual, a subclass can answer in place of the real dialog.
int WebBrowser::ExecDialog(QDialog& dialog)
{
    return dialog.exec();
}

void WebBrowser::FollowLink(const QUrl& link)
{
    // Resolving against the source turns a relative "#top" into the current page with that
    // fragment.
    const QUrl target = source().resolved(link);
    // setSource then scrolls to the fragment and adds a history entry.
    if (HasPage() && target.hasFragment() && pageOf(target) == pageOf(source())) {
        setSource(target);
        return;
    }
    // The scheme is checked on the link as clicked, so relative links and file: links do nothing.
    if (!isOutsideLink(link))
        return;
    if (!QDesktopServices::openUrl(link))
        Prompter::instance().errorBox(window(), QStringLiteral("WebBrowser"),
                                      QStringLiteral("The link could not be opened:\r\n") + link.toString());
}

void WebBrowser::GoToAnchor(const QString& anchor, bool toEnd)
{
    if (!HasPage())
        return;
    // The source is set even when the anchor is missing; the scroll bar then goes to the very
    // start or end.
    QUrl target = pageOf(source());
    target.setFragment(anchor);
    setSource(target);
    if (!HasAnchor(anchor))
        verticalScrollBar()->setValue(toEnd ? verticalScrollBar()->maximum() : verticalScrollBar()->minimum());
}

bool WebBrowser::HasAnchor(const QString& anchor) const
{
    // An anchor can sit on a block's format or on any fragment's format, so both are scanned; the
    // cost grows with the document size.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.charFormat().anchorNames().contains(anchor))
            return true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorNames().contains(anchor))
                return true;
        }
    }
    return false;
}

bool WebBrowser::HasPage() const
{
    // Empty before the first DisplayHTML and after Quit.
    return !source().isEmpty();
}

// TempFilename only avoids files that exist, and files of earlier pages are already deleted, so a
// name can repeat a URL that is still in the history; such names are drawn again.
QString WebBrowser::FreeTempFilename() const
{
    // A name still in the history would be taken for the page shown under it before.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString path = TempFilename(QStringLiteral(".htm"));
        if (path.isEmpty() || !m_pages.contains(QUrl::fromLocalFile(path)))
            return path;
    }
    return QString();
}

QString WebBrowser::ReadPage(const QUrl& page)
{
    if (page == m_loading) {
        QFile file(page.toLocalFile());
        // The disk is read only for the page being loaded right now; otherwise, or if the file
        // cannot be opened, the cache answers.
        if (file.open(QIODevice::ReadOnly)) {
            QString text = QString::fromUtf8(file.readAll());
            // An empty page is still a page.
            if (text.isEmpty())
                text = QStringLiteral("<html></html>");
            m_pages.insert(page, text);
            return text;
        }
    }
    // An unknown page gives an empty, non-null text, like the default branch of loadResource.
    return m_pages.value(page, QString(QLatin1String("")));
}

void WebBrowser::ForgetPagesOutsideHistory()
{
    QSet<QUrl> kept;
    // With 2 pages back and none forward, i runs from -2 to 0, which keeps three URLs; fragments
    // are stripped to match the cache keys.
    for (int i = -backwardHistoryCount(); i <= forwardHistoryCount(); ++i)
        kept.insert(pageOf(historyUrl(i)));
    kept.insert(pageOf(source()));
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (kept.contains(it.key()))
            ++it;
        else
            it = m_pages.erase(it);
    }
}

// Created on first use in high resolution and kept for the lifetime of the view.
QPrinter& WebBrowser::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}
