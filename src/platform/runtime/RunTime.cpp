/*
 * Small helpers for folders, dates and text. Folder creation calls mkdir directly, so callers get
 * the raw errno and the chosen modes. The date picture is one process-wide string: it is built
 * from the system locale on first use, SetDateFormat can replace it, and DToC expands it token by
 * token. The remaining functions wrap Qt date, time and string calls and give fixed blank results
 * for invalid dates.
 */
#include "platform/runtime/RunTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <cerrno>
#include <sys/stat.h>

namespace {

// The order is decided by where the first d, m and y fall in the lowercased locale short format.
// For "M/d/yy" the positions are m 0, d 2 and y 4, so the year test fails and month before day
// gives "MM/DD/YYYY". A format with no d falls through to "DD.MM.YYYY".
QString pictureFromLocale()
{
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat).toLower();
    const qsizetype day = format.indexOf(QLatin1Char('d'));
    const qsizetype month = format.indexOf(QLatin1Char('m'));
    const qsizetype year = format.indexOf(QLatin1Char('y'));
    if (year >= 0 && year < day && year < month)
        return QStringLiteral("YYYY-MM-DD");
    if (month >= 0 && month < day)
        return QStringLiteral("MM/DD/YYYY");
    return QStringLiteral("DD.MM.YYYY");
}

QString& datePicture()
{
    // As a function-local static, the locale is read only on the first call. Returning a reference
    // lets SetDateFormat overwrite the same string.
    static QString picture = pictureFromLocale();
    return picture;
}

} // namespace

QString WorkDir()
{
    return QDir::currentPath();
}

int DirMake(const QString& path)
{
    // encodeName converts the path to the local 8-bit file name encoding. An empty result gives
    // ENOENT without calling mkdir.
    const QByteArray native = QFile::encodeName(QDir::toNativeSeparators(path));
    if (native.isEmpty())
        return ENOENT;
    // The process umask still reduces mode 0777.
    if (::mkdir(native.constData(), 0777) == 0)
        return 0;
    const int error = errno;
    // Only EEXIST is mapped, to kDirAlreadyExists (183); any other errno is returned unchanged.
    return error == EEXIST ? kDirAlreadyExists : error;
}

bool MakePrivateFolders(const QString& path)
{
    // The path is made absolute and cleaned so that the recursion on info.path() ends at the root,
    // where the parent equals the path itself.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const QFileInfo info(absolute);
    // An existing entry, or a symlink even when it dangles, ends the descent. The result is true
    // only if it is a folder, following the link.
    if (info.exists() || info.isSymLink())
        return info.isDir();
    const QString parent = info.path();
    // Missing parents are created first, top down, each with mode 0700.
    if (parent != absolute && !MakePrivateFolders(parent))
        return false;
    const int made = ::mkdir(QFile::encodeName(absolute).constData(), 0700);
    // EEXIST is accepted in case the folder appeared between the check and mkdir; the final isDir
    // confirms that a folder is really there.
    return (made == 0 || errno == EEXIST) && QFileInfo(absolute).isDir();
}

QString GetDateFormat()
{
    return datePicture();
}

void SetDateFormat(const QString& picture)
{
    datePicture() = picture;
}

QString DToC(const QDate& date)
{
    const QString picture = datePicture();
    QString result;
    // The picture is scanned left to right, and "YYYY" is tried before "YY". With "DD.MM.YYYY", a
    // date with day 5, month 3 and year 987 gives "05.03.0987".
    for (qsizetype i = 0; i < picture.size();) {
        const QStringView rest = QStringView(picture).mid(i);
        if (rest.startsWith(u"YYYY")) {
            // An invalid date gets blanks of each token's width, so the result keeps the picture's
            // length.
            result += date.isValid() ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
                                     : QStringLiteral("    ");
            i += 4;
        } else if (rest.startsWith(u"YY")) {
            // Only the last two digits of the year are kept, so year 987 gives "87".
            result += date.isValid() ? QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'))
                                     : QStringLiteral("  ");
            i += 2;
        } else if (rest.startsWith(u"MM")) {
            result +=
                date.isValid() ? QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) : QStringLiteral("  ");
            i += 2;
        } else if (rest.startsWith(u"DD")) {
            result +=
                date.isValid() ? QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) : QStringLiteral("  ");
            i += 2;
        } else {
            // Any character that does not begin a token is copied as is, including a lone "Y" or a
            // lowercase "dd".
            result += picture.at(i);
            ++i;
        }
    }
    return result;
}

QString CMonth(const QDate& date)
{
    // QLocale::c() yields the English month name whatever the system locale is.
    return date.isValid() ? QLocale::c().monthName(date.month(), QLocale::LongFormat) : QString();
}

QString DToS(const QDate& date)
{
    // An invalid date gives eight blanks, the same width as yyyyMMdd.
    return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : QString(8, QLatin1Char(' '));
}

QString TimeText()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

QString RTrim(const QString& text)
{
    qsizetype end = text.size();
    // isSpace also counts tabs, line breaks and other Unicode whitespace as trailing blanks.
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

bool IsBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}
