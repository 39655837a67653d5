/*
 * Maps Prompter's enums and calls onto Qt: message boxes, file dialogs, a text window, the
 * override cursor, desktop services and the MIME database. Each dialog call blocks until the user
 * closes it. When no QApplication exists, setBusy does nothing and fileTypeIcon skips the style
 * fallback.
 */
#include "platform/gui/QtPrompter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFontDatabase>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QMessageBox::Icon toQt(Prompter::Icon icon)
{
    switch (icon) {
    case Prompter::Icon::Information: return QMessageBox::Information;
    case Prompter::Icon::Question: return QMessageBox::Question;
    case Prompter::Icon::Warning: return QMessageBox::Warning;
    case Prompter::Icon::Error: return QMessageBox::Critical;
    case Prompter::Icon::None: break;
    }
    // Reached for None and for any value outside the enum.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(Prompter::Buttons buttons)
{
    switch (buttons) {
    case Prompter::Buttons::Ok: return QMessageBox::Ok;
    case Prompter::Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Prompter::Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Prompter::Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // A fallback for values outside the enum.
    return QMessageBox::Ok;
}

Prompter::Answer fromQt(int button)
{
    switch (button) {
    case QMessageBox::Yes: return Prompter::Answer::Yes;
    case QMessageBox::No: return Prompter::Answer::No;
    case QMessageBox::Ok: return Prompter::Answer::Ok;
    // Any other result, Cancel included, counts as Cancel.
    default: return Prompter::Answer::Cancel;
    }
}

QString joinFilters(const QStringList& filters)
{
    // QFileDialog expects ";;" between filters: {"Mail files (*.eml)", "All (*)"} gives "Mail
    // files (*.eml);;All (*)".
    return filters.join(QStringLiteral(";;"));
}

} // namespace

Prompter::Answer QtPrompter::messageBox(QWidget* owner, const QString& caption, const QString& text, Icon icon,
                                        Buttons buttons)
{
    QMessageBox box(toQt(icon), caption, text, toQt(buttons), owner);
    return fromQt(box.exec());
}

void QtPrompter::errorBox(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox::critical(owner, caption, text);
}

void QtPrompter::textBox(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox::information(owner, caption, text);
}

void QtPrompter::showText(QWidget* owner, const QString& caption, const QString& text)
{
    // The dialog lives on the stack and owns the view, the buttons and the layout as their parent,
    // so they go with it; only Close ends it, through reject.
    QDialog window(owner);
    window.setWindowTitle(caption);
    auto* view = new QPlainTextEdit(text, &window);
    view->setReadOnly(true);
    // No wrapping and a fixed-pitch font keep columns of the text aligned.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    layout->addWidget(buttons);
    window.resize(640, 480);
    window.exec();
}

QString QtPrompter::openFileName(QWidget* owner, const QString& caption, const QString& initialFolder,
                                 const QStringList& filters)
{
    return QFileDialog::getOpenFileName(owner, caption, initialFolder, joinFilters(filters));
}

QStringList QtPrompter::openFileNames(QWidget* owner, const QString& caption, const QString& initialFolder,
                                      const QStringList& filters)
{
    return QFileDialog::getOpenFileNames(owner, caption, initialFolder, joinFilters(filters));
}

QString QtPrompter::saveFileName(QWidget* owner, const QString& caption, const QString& initialPath,
                                 const QStringList& filters)
{
    // The callers ask about replacing an existing file themselves.
    return QFileDialog::getSaveFileName(owner, caption, initialPath, joinFilters(filters), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtPrompter::folderName(QWidget* owner, const QString& caption, const QString& initialFolder)
{
    return QFileDialog::getExistingDirectory(owner, caption, initialFolder);
}

void QtPrompter::setBusy(bool busy)
{
    // Without a QApplication (for example, in a console run) there is no cursor to change.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

bool QtPrompter::shellExecute(const QString& verb, const QString& fileName)
{
    if (verb.compare(QLatin1String("PRINT"), Qt::CaseInsensitive) == 0)
        return QProcess::startDetached(QStringLiteral("lp"), {fileName});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

QIcon QtPrompter::fileTypeIcon(const QString& fileName)
{
    // QFileIconProvider gives nothing for names of files that do not exist: go by the MIME type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // The lookup goes from the type's specific theme icon, to its generic one, to the style's
    // plain file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

QString QtPrompter::tempPath()
{
    // QDir::tempPath has no trailing separator, so one is added before conversion.
    return QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/'));
}
