#include "platform/gui/Prompter.h"

#include "platform/gui/QtPrompter.h"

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
