/*
 * Stores per-user values through a QSettings object opened anew on each call, with fixed
 * organization and application names, and addresses each value as subKey/valueName. Reads query a
 * fresh QSettings directly. Writes and removals change the key, call sync at once and report the
 * resulting status. On non-Windows builds they also keep the settings file's mode at owner read
 * and write around each save.
 */
#include "platform/runtime/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

constexpr auto kOrganization = "Orvex";
constexpr auto kApplication = "OrvexMail";

// QSettings treats the slash as a group separator, so subKey "Mail" and valueName "Port" give the
// key "Mail/Port".
QString groupFor(const QString& subKey, const QString& valueName)
{
    return subKey + QLatin1Char('/') + valueName;
}

// Creates the settings file readable by its owner only before anything is written,
// and keeps it that way (QSettings replaces the file on save but keeps its mode).
void restrictToOwner(const QString& fileName)
{
#ifndef Q_OS_WIN
    // When QSettings reports no file name there is no file whose mode could be set.
    if (fileName.isEmpty())
        return;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    // Creating the file empty first lets its mode be set before any value is written into it.
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly);
        file.close();
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    Q_UNUSED(fileName);
#endif
}

QSettings openSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(kOrganization),
                     QLatin1String(kApplication));
}

bool write(const QString& key, const QVariant& value)
{
    QSettings settings = openSettings();
    // This is called before setValue so that a first save already finds an owner-only file. It is
    // called again after sync in case the save created or replaced the file.
    restrictToOwner(settings.fileName());
    settings.setValue(key, value);
    settings.sync();
    restrictToOwner(settings.fileName());
    // Any access or format error that QSettings reports after sync makes the write return false.
    return settings.status() == QSettings::NoError;
}

} // namespace

QString RTRegFileName()
{
    return openSettings().fileName();
}

QString QueryRTRegString(const QString& subKey, const QString& valueName)
{
    return openSettings().value(groupFor(subKey, valueName)).toString();
}

quint32 QueryRTRegInt(const QString& subKey, const QString& valueName)
{
    bool ok = false;
    // A missing value, or one that does not convert to an unsigned integer, reads as 0, just like
    // a stored 0.
    const quint32 value = openSettings().value(groupFor(subKey, valueName)).toUInt(&ok);
    return ok ? value : 0;
}

bool SetRTRegString(const QString& subKey, const QString& valueName, const QString& value)
{
    return write(groupFor(subKey, valueName), value);
}

bool SetRTRegInt(const QString& subKey, const QString& valueName, quint32 value)
{
    return write(groupFor(subKey, valueName), value);
}

bool RemoveRTRegValue(const QString& subKey, const QString& valueName)
{
    // Unlike write, this does not create the file beforehand; the mode is set only after sync.
    QSettings settings = openSettings();
    settings.remove(groupFor(subKey, valueName));
    settings.sync();
    restrictToOwner(settings.fileName());
    return settings.status() == QSettings::NoError;
}

bool RTRegValueExists(const QString& subKey, const QString& valueName)
{
    return openSettings().contains(groupFor(subKey, valueName));
}
