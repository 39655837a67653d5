/*
 * Declares the desktop Prompter: it overrides each pure member and replaces the text-box default
 * of showText with its own window, while openBrowser keeps the base version that hands the URL to
 * the desktop.
 */
#pragma once

#include "platform/gui/Prompter.h"

// The Prompter of a real desktop: Qt's message boxes, file dialogs and desktop services.
class ORVEX_EXPORT QtPrompter : public Prompter
{
public:
    Answer messageBox(QWidget* owner, const QString& caption, const QString& text, Icon icon, Buttons buttons) override;
    void errorBox(QWidget* owner, const QString& caption, const QString& text) override;
    void textBox(QWidget* owner, const QString& caption, const QString& text) override;
    // A read-only, unwrapped, fixed-pitch view of the text in a 640 by 480 dialog with a Close
    // button.
    void showText(QWidget* owner, const QString& caption, const QString& text) override;
    QString openFileName(QWidget* owner, const QString& caption, const QString& initialFolder,
                         const QStringList& filters) override;
    QStringList openFileNames(QWidget* owner, const QString& caption, const QString& initialFolder,
                              const QStringList& filters) override;
    QString saveFileName(QWidget* owner, const QString& caption, const QString& initialPath,
                         const QStringList& filters) override;
    QString folderName(QWidget* owner, const QString& caption, const QString& initialFolder) override;
    // Does nothing when the application has no QApplication.
    void setBusy(bool busy) override;
    bool shellExecute(const QString& verb, const QString& fileName) override;
    QIcon fileTypeIcon(const QString& fileName) override;
    QString tempPath() override;
};
