#include "messagewindows/TempFilename.h"

#include "platform/gui/Prompter.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace {

constexpr int kNames = 100000;
// Random draws before the names are tried in turn.
constexpr int kDraws = 256;

QString nameFor(const QString& folder, int number, const QString& suffix)
{
    return folder + QStringLiteral("QZ_%1").arg(number, 5, 10, QLatin1Char('0')) + suffix;
}

bool taken(const QString& path)
{
    // A dangling link counts as taken: a new file must not be created through it.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

QString GetTempFilePath()
{
    return Prompter::instance().tempPath();
}

QString TempFilename(const QString& suffix)
{
    return TempFilename(suffix, [] { return static_cast<int>(QRandomGenerator::global()->bounded(kNames)); });
}

QString TempFilename(const QString& suffix, const std::function<int()>& draw)
{
    const QString folder = GetTempFilePath();
    int number = 0;
    for (int attempt = 0; attempt < kDraws; ++attempt) {
        number = qBound(0, draw(), kNames - 1);
        const QString path = nameFor(folder, number, suffix);
        if (!taken(path))
            return path;
    }
    for (int step = 1; step < kNames; ++step) {
        const QString path = nameFor(folder, (number + step) % kNames, suffix);
        if (!taken(path))
            return path;
    }
    return QString();
}
