#pragma once

#include "platform/Export.h"

#include <QIcon>
#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

// Every question the client asks the user, and every service of the desktop it uses,
// goes through the one installed Prompter. The default one (QtPrompter) shows real
// dialogs; tests install a scripted one that records each question and answers it.
class ORVEX_EXPORT Prompter
{
public:
    enum class Icon { None, Information, Question, Warning, Error };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompter();

    // The operating system's message box; owner may be null (no owner window).
    virtual Answer messageBox(QWidget* owner, const QString& caption, const QString& text, Icon icon,
                              Buttons buttons) = 0;
    // The GUI library's error box (an OK box with an error icon).
    virtual void errorBox(QWidget* owner, const QString& caption, const QString& text) = 0;
    // The GUI library's text box: an informational text with a caption and an OK button.
    virtual void textBox(QWidget* owner, const QString& caption, const QString& text) = 0;
    // A window that shows a longer plain text, which the user can select and copy, with a
    // Close button. By default the text box.
    virtual void showText(QWidget* owner, const QString& caption, const QString& text);

    // File choosers. filters are Qt name filters, e.g. "Mail files (*.eml)".
    // An empty result means the user cancelled.
    virtual QString openFileName(QWidget* owner, const QString& caption, const QString& initialFolder,
                                 const QStringList& filters) = 0;
    virtual QStringList openFileNames(QWidget* owner, const QString& caption, const QString& initialFolder,
                                      const QStringList& filters) = 0;
    virtual QString saveFileName(QWidget* owner, const QString& caption, const QString& initialPath,
                                 const QStringList& filters) = 0;
    virtual QString folderName(QWidget* owner, const QString& caption, const QString& initialFolder) = 0;

    // Busy pointer on (true) and back to normal (false); calls nest.
    virtual void setBusy(bool busy) = 0;

    // The shell's verbs on a file: "OPEN" hands it to the desktop's application for
    // its type, "PRINT" to the printer. False when the desktop refused at once.
    virtual bool shellExecute(const QString& verb, const QString& fileName) = 0;

    // The user's web browser at url (the sign-in at a mail provider). False when the desktop
    // refused at once. By default the desktop's handler of the URL's scheme.
    virtual bool openBrowser(const QUrl& url);

    // The icon of the file type that the name's extension says; the file need not exist.
    virtual QIcon fileTypeIcon(const QString& fileName) = 0;

    // The temporary folder, ending in the directory separator.
    virtual QString tempPath() = 0;

    // The Prompter in use; a QtPrompter until another is installed.
    static Prompter& instance();
    // Installs p (not owned); nullptr goes back to the default.
    static void install(Prompter* p);
};

// Busy pointer for one scope.
class ORVEX_EXPORT BusyPointer
{
public:
    BusyPointer() { Prompter::instance().setBusy(true); }
    ~BusyPointer() { Prompter::instance().setBusy(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};
