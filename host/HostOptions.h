#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// What the host was asked to do on its command line.
struct HostOptions
{
    QString dataDir;        // --data-dir DIR, else the per-user application data folder
    QStringList attachments; // --attach FILE... : open a new mail with these files attached
    bool exitNow = false;   // --version or --help answered, or a bad option
    int exitCode = 0;
};

HostOptions parseHostOptions(const QCoreApplication& app);
