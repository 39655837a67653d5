#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Decodes base64 text a line at a time for as long as every line is whole groups of four
// digits and nothing else but its line end (internal to this folder): text that every
// base64 decoder reads the same way, read here four digits at a time. At the first other
// line (padding, a stray character, a group split over lines, a line longer than 4 KiB)
// it stops for good and hands that line and everything after it back, for a full decoder
// that starts afresh: after whole groups no decoder holds anything over.
class Base64Lines
{
public:
    // The most decoded bytes that Decode writes for in.
    static qsizetype DecodedRoom(qsizetype in) { return (in + kLongestLine) / 4 * 3 + 3; }

    // Decodes the plain lines of in (after the unfinished line of the previous call) into
    // out, which has DecodedRoom(in.size()) bytes; the bytes written. A line that in does
    // not finish waits for the next call. Once stopped, held is the text before in that is
    // not decoded yet and rest the part of in that is not, both for the full decoder.
    qsizetype Decode(QByteArrayView in, char* out, QByteArray* held, QByteArrayView* rest);
    // At the end of the text: decodes the line that the text ends with into out, when it is
    // plain; else stops, with held that line. The bytes written.
    qsizetype Finish(char* out, QByteArray* held);
    bool Stopped() const { return m_stopped; }
    // The base64 digits of the lines decoded here.
    qint64 Digits() const { return m_digits; }

private:
    static constexpr qsizetype kLongestLine = 4096;

    // Decodes one line without its line end; false (and nothing written) when it is not plain.
    bool line(QByteArrayView text, char** out);

    QByteArray m_unfinished;
    bool m_stopped = false;
    qint64 m_digits = 0;
};
