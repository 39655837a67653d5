#include "messagewindows/TempFilename.h"

#include "platform/gui/Prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

enum class Folder { Private, Missing, Foreign };

// What stands at path: the user's own plain folder (closed to others on the way), nothing,
// or something that must not be used.
Folder inspect(const QByteArray& path)
{
    struct stat status
    { };
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT ? Folder::Missing : Folder::Foreign;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return Folder::Foreign;
    if ((status.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return Folder::Foreign;
    return Folder::Private;
}

// A new private folder with a random ending, once per name that could not be used.
QString replacementFolder(const QString& wanted)
{
    static QHash<QString, QString> made;
    const QString known = made.value(wanted);
    if (!known.isEmpty() && inspect(QFile::encodeName(known)) == Folder::Private)
        return known;
    QByteArray pattern = QFile::encodeName(wanted) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return QString();
    const QString folder = QFile::decodeName(pattern);
    made.insert(wanted, folder);
    return folder;
}

QString privateFolder(const QString& system)
{
    const QString wanted = QDir(system).filePath(QStringLiteral("orvexmail-%1").arg(::geteuid()));
    const QByteArray native = QFile::encodeName(wanted);
    Folder found = inspect(native);
    // A folder that another process makes in the meantime is looked at again.
    if (found == Folder::Missing && ::mkdir(native.constData(), 0700) != 0 && errno == EEXIST)
        found = inspect(native);
    return found == Folder::Foreign ? replacementFolder(wanted) : wanted;
}

} // namespace

QString GetTempFilePath()
{
    const QString system = Prompter::instance().tempPath();
    if (system.isEmpty())
        return QString();
    const QString folder = privateFolder(system);
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder + QLatin1Char('/'));
}

QString TempFilename(const QString& suffix)
{
    return TempFilename(suffix, [] { return static_cast<int>(QRandomGenerator::global()->bounded(kNames)); });
}

QString TempFilename(const QString& suffix, const std::function<int()>& draw)
{
    const QString folder = GetTempFilePath();
    if (folder.isEmpty())
        return QString();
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
