/*
 * instance() returns the installed Prompter, or else one function-static QtPrompter; install only
 * swaps the pointer and never takes ownership.
 */
#include "platform/gui/Prompter.h"

#include "platform/gui/QtPrompter.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

Prompter* installed = nullptr;

} // namespace

Prompter::~Prompter() = default;

Prompter& Prompter::instance()
{
    static QtPrompter standard;
    return installed ? *installed : standard;
}

void Prompter::install(Prompter* p)
{
    installed = p;
}

void Prompter::showText(QWidget* owner, const QString& caption, const QString& text)
{
    textBox(owner, caption, text);
}

bool Prompter::openBrowser(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
