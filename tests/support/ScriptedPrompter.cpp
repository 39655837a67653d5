/*
 * Stands in for the application's Prompter: the constructor installs it, and the destructor
 * uninstalls it and fails the test once for each expectation left over. The expect calls queue
 * Expectations. Each dialog call builds a Question, and take() records it, pops the front
 * expectation, compares the two, runs any during action and hands back the popped entry, from
 * which the caller reads the answer or the files. The shell, browser, busy and temp-path calls
 * only record what they are given or return values the test has set.
 */
#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>

namespace {

const char* kindName(ScriptedPrompter::Kind kind)
{
    switch (kind) {
    case ScriptedPrompter::Kind::Message: return "message box";
    case ScriptedPrompter::Kind::Error: return "error box";
    case ScriptedPrompter::Kind::Text: return "text box";
    case ScriptedPrompter::Kind::OpenFile: return "open-file dialog";
    case ScriptedPrompter::Kind::OpenFiles: return "open-files dialog";
    case ScriptedPrompter::Kind::SaveFile: return "save-file dialog";
    case ScriptedPrompter::Kind::Folder: return "folder chooser";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::string describe(const ScriptedPrompter::Question& q)
{
    return std::string(kindName(q.kind)) + " caption=\"" + q.caption.toStdString() + "\" text=\"" +
           q.text.toStdString() + "\"";
}

} // namespace

ScriptedPrompter::ScriptedPrompter()
{
    Prompter::install(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    Prompter::install(nullptr);
    // A caption or text left open prints as "*".
    for (const Expectation& e : m_script)
        ADD_FAILURE() << "expected " << kindName(e.kind) << " never asked: caption=\""
                      << e.caption.value_or(QStringLiteral("*")).toStdString() << "\" text=\""
                      << e.text.value_or(QStringLiteral("*")).toStdString() << "\"";
}

ScriptedPrompter& ScriptedPrompter::expectMessage(std::optional<QString> caption, std::optional<QString> text,
                                                  Answer answer)
{
    m_script.append({Kind::Message, std::move(caption), std::move(text), answer, {}, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectError(std::optional<QString> text, std::optional<QString> caption)
{
    // Text comes before caption here, unlike the other expect methods.
    m_script.append({Kind::Error, std::move(caption), std::move(text), Answer::Ok, {}, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectText(std::optional<QString> caption, std::optional<QString> text)
{
    m_script.append({Kind::Text, std::move(caption), std::move(text), Answer::Ok, {}, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectOpenFile(const QString& answer)
{
    // File dialogs queue no caption or text, so whatever caption and folder they are asked with
    // match.
    m_script.append({Kind::OpenFile, std::nullopt, std::nullopt, Answer::Ok, {answer}, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectOpenFiles(const QStringList& answer)
{
    m_script.append({Kind::OpenFiles, std::nullopt, std::nullopt, Answer::Ok, answer, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectSaveFile(const QString& answer)
{
    m_script.append({Kind::SaveFile, std::nullopt, std::nullopt, Answer::Ok, {answer}, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectFolder(const QString& answer)
{
    m_script.append({Kind::Folder, std::nullopt, std::nullopt, Answer::Ok, {answer}, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::during(std::function<void()> action)
{
    // The action attaches to the last expectation queued so far, so it must follow the expect call
    // it belongs to.
    if (m_script.isEmpty())
        ADD_FAILURE() << "during() needs an expected question before it";
    else
        m_script.last().during = std::move(action);
    return *this;
}

ScriptedPrompter::Expectation ScriptedPrompter::take(const Question& question)
{
    m_asked.append(question);
    if (m_script.isEmpty()) {
        ADD_FAILURE() << "unexpected " << describe(question);
        // An unexpected question is answered Cancel with one empty file name, so callers that take
        // the first file get an empty string.
        return {question.kind, std::nullopt, std::nullopt, Answer::Cancel, {QString()}, {}};
    }
    Expectation e = m_script.takeFirst();
    // A mismatch is reported, yet the expectation is still used up and its answer returned, so the
    // test goes on.
    if (e.kind != question.kind)
        ADD_FAILURE() << "expected a " << kindName(e.kind) << " but got " << describe(question);
    if (e.caption && *e.caption != question.caption)
        ADD_FAILURE() << "caption \"" << question.caption.toStdString() << "\" where \"" << e.caption->toStdString()
                      << "\" was expected (" << describe(question) << ")";
    if (e.text && *e.text != question.text)
        ADD_FAILURE() << "text \"" << question.text.toStdString() << "\" where \"" << e.text->toStdString()
                      << "\" was expected (" << describe(question) << ")";
    if (e.files.isEmpty())
        e.files.append(QString());
    // The action runs after the expectation is popped, so a question asked from inside it takes
    // the next expectation.
    if (e.during)
        e.during();
    return e;
}

Prompter::Answer ScriptedPrompter::messageBox(QWidget* owner, const QString& caption, const QString& text, Icon icon,
                                              Buttons buttons)
{
    return take({Kind::Message, caption, text, icon, buttons, owner != nullptr}).answer;
}

void ScriptedPrompter::errorBox(QWidget* owner, const QString& caption, const QString& text)
{
    take({Kind::Error, caption, text, Icon::Error, Buttons::Ok, owner != nullptr});
}

void ScriptedPrompter::textBox(QWidget* owner, const QString& caption, const QString& text)
{
    take({Kind::Text, caption, text, Icon::Information, Buttons::Ok, owner != nullptr});
}

QString ScriptedPrompter::openFileName(QWidget* owner, const QString& caption, const QString& initialFolder,
                                       const QStringList&)
{
    // The initial folder is recorded as the question's text and shows in asked(), but file
    // expectations never compare it.
    return take({Kind::OpenFile, caption, initialFolder, Icon::None, Buttons::OkCancel, owner != nullptr})
        .files.first();
}

QStringList ScriptedPrompter::openFileNames(QWidget* owner, const QString& caption, const QString& initialFolder,
                                            const QStringList&)
{
    QStringList files =
        take({Kind::OpenFiles, caption, initialFolder, Icon::None, Buttons::OkCancel, owner != nullptr}).files;
    // Empty names are removed, the placeholder among them, so a cancelled pick gives an empty
    // list.
    files.removeAll(QString());
    return files;
}

QString ScriptedPrompter::saveFileName(QWidget* owner, const QString& caption, const QString& initialPath,
                                       const QStringList&)
{
    return take({Kind::SaveFile, caption, initialPath, Icon::None, Buttons::OkCancel, owner != nullptr}).files.first();
}

QString ScriptedPrompter::folderName(QWidget* owner, const QString& caption, const QString& initialFolder)
{
    return take({Kind::Folder, caption, initialFolder, Icon::None, Buttons::OkCancel, owner != nullptr}).files.first();
}

void ScriptedPrompter::setBusy(bool busy)
{
    // Unbalanced calls with false can drive the depth below zero.
    m_busyDepth += busy ? 1 : -1;
}

bool ScriptedPrompter::shellExecute(const QString& verb, const QString& fileName)
{
    m_shellCalls.append(verb + QLatin1Char(' ') + fileName);
    return m_shellResult;
}

bool ScriptedPrompter::openBrowser(const QUrl& url)
{
    m_browserCalls.append(url);
    // With no browser set, the URL is still recorded but the call reports failure.
    if (!m_browser)
        return false;
    m_browser(url);
    return true;
}

QIcon ScriptedPrompter::fileTypeIcon(const QString&)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::gray);
    return QIcon(pixmap);
}

QString ScriptedPrompter::tempPath()
{
    // The default gets a trailing slash, while a path set through setTempPath is returned
    // unchanged.
    return m_tempPath.isEmpty() ? QDir::tempPath() + QLatin1Char('/') : m_tempPath;
}
