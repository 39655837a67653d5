#pragma once

#include <QString>
#include <QStringList>

// What the host was asked to do on its command line.
struct HostOptions
{
    QString dataDir;          // --data-dir DIR, else the per-user application data folder
    QStringList attachments;  // --attach FILE... : open a new mail with these files attached, absolute paths
    QStringList mailtoLinks;  // mailto: links, each opens a new mail filled from it
    bool protocolLog = false; // --protocol-log: the sessions keep a protocol log for this run
    bool exitNow = false;     // --version or --help answered, or a bad option
    int exitCode = 0;
};

// Reads the command line (arguments as in QCoreApplication::arguments). --help and
// --version are answered here, before any window system is needed. Files to attach are
// made absolute against the present working directory. An argument that is a mailto: link
// is a link, also among the files that follow --attach.
HostOptions parseHostOptions(const QStringList& arguments);

// The arguments that ask a running client for the same mails (attachments and links) and
// for the protocol log, to be read there by parseHostOptions after a program name.
QStringList handOverArguments(const HostOptions& options);
