#pragma once

#include <QString>
#include <QStringList>

// What the host was asked to do on its command line.
struct HostOptions
{
    QString dataDir;        // --data-dir DIR, else the per-user application data folder
    QStringList attachments; // --attach FILE... : open a new mail with these files attached
    bool exitNow = false;   // --version or --help answered, or a bad option
    int exitCode = 0;
};

// Reads the command line (arguments as in QCoreApplication::arguments). --help and
// --version are answered here, before any window system is needed.
HostOptions parseHostOptions(const QStringList& arguments);
