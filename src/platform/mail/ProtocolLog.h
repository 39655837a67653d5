#pragma once

#include "platform/Export.h"

#include <QString>

// The protocol log: the lines a session sends ("-->") and receives ("<--"), each with the
// time (UTC, to the millisecond), appended to one file, with a line naming the server where
// a session's connection starts. The lines come masked by the session; the log writes them
// as it gets them.
//
// The file is created readable and writable by its owner only (0600) and never opened
// through a symbolic link. Once a line would take it past the rotation size it becomes the
// file's ".1" (replacing the one before) and a new file starts. Another log writing to the
// same file at the same time is followed: each line goes to the file that has the name now.
//
// A file that cannot be written stops the log: every later line is dropped and Error says
// why.
class ORVEX_EXPORT ProtocolLog
{
public:
    static constexpr qint64 DefaultRotation = 4 * 1024 * 1024;

    explicit ProtocolLog(const QString& path, qint64 rotation = DefaultRotation);
    ~ProtocolLog();
    ProtocolLog(const ProtocolLog&) = delete;
    ProtocolLog& operator=(const ProtocolLog&) = delete;

    const QString& Path() const { return m_path; }
    // The first line of a connection, naming the server; false when the file cannot be
    // written.
    [[nodiscard]] bool Start(const QString& server);
    void Sent(const QString& line);
    void Received(const QString& line);
    // Why the file cannot be written; empty while it can.
    const QString& Error() const { return m_error; }

private:
    bool write(const QString& marker, const QString& text);
    bool openFile();
    bool rotate();
    void closeFile();
    bool failed(const QString& what);

    QString m_path;
    qint64 m_rotation;
    int m_file = -1;
    QString m_error;
};
