#pragma once

// One reply of an SMTP server, taken line by line: "250-..." lines up to the last line
// "250 ..." (internal to this folder). However long the server makes it, only its first
// lines and its last line are kept; the code of the last line is the outcome.
#include <QByteArray>
#include <QList>

class SmtpReply
{
public:
    static constexpr qsizetype kFirstLinesKept = 8;

    enum class Progress { More, Complete, Malformed };
    [[nodiscard]] Progress take(const QByteArray& line);

    // The three-digit code; 0 before the first line.
    int code() const { return m_code; }
    // The class of the code: 2 done, 3 go on, 4 try later, 5 refused.
    int kind() const { return m_code / 100; }
    // Bytes of every line taken, kept or not.
    qint64 bytes() const { return m_bytes; }
    // The first lines, without the last; then how many lines between were left out.
    const QList<QByteArray>& firstLines() const { return m_firstLines; }
    qint64 linesLeftOut() const { return m_linesLeftOut; }
    const QByteArray& lastLine() const { return m_lastLine; }

private:
    int m_code = 0;
    qint64 m_bytes = 0;
    QList<QByteArray> m_firstLines;
    qint64 m_linesLeftOut = 0;
    QByteArray m_lastLine;
};
