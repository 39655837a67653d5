#pragma once

#include "platform/gui/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// A Prompter for tests: installed for its lifetime, it answers each question from a
// script given in advance and records everything asked. A question the script did not
// expect, or one that differs from the expected caption or text, fails the test; so does
// a script that is not used up when the prompter goes away.
class ScriptedPrompter : public Prompter
{
public:
    enum class Kind { Message, Error, Text, OpenFile, OpenFiles, SaveFile, Folder };

    struct Question
    {
        Kind kind;
        QString caption;
        QString text;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        bool hasOwner = false;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;

    // Expectations, in the order the questions must come. A caption or text left out
    // (std::nullopt) matches anything.
    ScriptedPrompter& expectMessage(std::optional<QString> caption, std::optional<QString> text, Answer answer);
    ScriptedPrompter& expectError(std::optional<QString> text, std::optional<QString> caption = std::nullopt);
    ScriptedPrompter& expectText(std::optional<QString> caption, std::optional<QString> text = std::nullopt);
    ScriptedPrompter& expectOpenFile(const QString& answer);
    ScriptedPrompter& expectOpenFiles(const QStringList& answer);
    ScriptedPrompter& expectSaveFile(const QString& answer);
    ScriptedPrompter& expectFolder(const QString& answer);
    // Runs action while the question last expected is open, before it is answered: the
    // place where a timer tick or another window's click would come in a real session.
    ScriptedPrompter& during(std::function<void()> action);

    const QList<Question>& asked() const { return m_asked; }
    bool scriptUsedUp() const { return m_script.isEmpty(); }
    int busyDepth() const { return m_busyDepth; }
    // Every shell verb handed out, as "VERB file".
    const QStringList& shellCalls() const { return m_shellCalls; }
    void setShellResult(bool result) { m_shellResult = result; }
    // The browser: each URL it is opened at goes to browser (none set: the call fails).
    void setBrowser(std::function<void(const QUrl&)> browser) { m_browser = std::move(browser); }
    // Every URL the browser was asked to open.
    const QList<QUrl>& browserCalls() const { return m_browserCalls; }
    void setTempPath(const QString& path) { m_tempPath = path; }

    Answer messageBox(QWidget* owner, const QString& caption, const QString& text, Icon icon, Buttons buttons) override;
    void errorBox(QWidget* owner, const QString& caption, const QString& text) override;
    void textBox(QWidget* owner, const QString& caption, const QString& text) override;
    QString openFileName(QWidget* owner, const QString& caption, const QString& initialFolder,
                         const QStringList& filters) override;
    QStringList openFileNames(QWidget* owner, const QString& caption, const QString& initialFolder,
                              const QStringList& filters) override;
    QString saveFileName(QWidget* owner, const QString& caption, const QString& initialPath,
                         const QStringList& filters) override;
    QString folderName(QWidget* owner, const QString& caption, const QString& initialFolder) override;
    void setBusy(bool busy) override;
    bool shellExecute(const QString& verb, const QString& fileName) override;
    bool openBrowser(const QUrl& url) override;
    QIcon fileTypeIcon(const QString& fileName) override;
    QString tempPath() override;

private:
    struct Expectation
    {
        Kind kind;
        std::optional<QString> caption;
        std::optional<QString> text;
        Answer answer = Answer::Ok;
        QStringList files;
        std::function<void()> during;
    };

    // Records the question and takes the next expectation, failing the test on a mismatch.
    Expectation take(const Question& question);

    QList<Expectation> m_script;
    QList<Question> m_asked;
    QStringList m_shellCalls;
    bool m_shellResult = true;
    std::function<void(const QUrl&)> m_browser;
    QList<QUrl> m_browserCalls;
    int m_busyDepth = 0;
    QString m_tempPath;
};
