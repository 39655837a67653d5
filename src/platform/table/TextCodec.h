#pragma once

#include <QByteArray>
#include <QString>

// The character set of a table's text (character fields, memos and index keys), chosen
// by the code page mark in the table header:
//  - mark 0x00 ("not specified"): UTF-8, so that every character of a mail survives.
//    Bytes that are not valid UTF-8 (written by a program that assumed the Windows
//    code page) are read as Windows-1252.
//  - any other mark: Windows-1252 (mark 0x03 is the one FoxPro uses for it; the other
//    marks are read the same way, which is right for their ASCII part).
class TextCodec
{
public:
    static constexpr quint8 Utf8Mark = 0x00;
    static constexpr quint8 Windows1252Mark = 0x03;

    explicit TextCodec(quint8 codePageMark = Utf8Mark)
        : m_utf8(codePageMark == Utf8Mark)
    {
    }

    bool isUtf8() const { return m_utf8; }

    QString decode(const char* data, qsizetype size) const;
    QByteArray encode(const QString& text) const;
    // Encodes a piece of a longer text into bytes, which it replaces (so that one buffer
    // serves every piece). A piece must not end between the two halves of a surrogate pair.
    void encode(QStringView piece, QByteArray* bytes) const;
    // The same, appending to bytes.
    void encodeAppending(QStringView piece, QByteArray& bytes) const;

    // Writes bytes into a field of width bytes: cut on a character boundary when too
    // long, padded with blanks when short.
    void fit(const QByteArray& bytes, char* field, int width) const;

    // Upper-cases in place without changing the length: ASCII letters, and in
    // Windows-1252 also the accented Latin letters.
    void upper(char* data, int size) const;

private:
    bool m_utf8;
};
