#pragma once

// The thin layer over GMime and GLib that the message classes share. Only .cpp files of
// this folder include it; no public header exposes a GMime type.

#include <gmime/gmime.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace gmime {

// Initialises GMime once per process.
void ensureInitialised();

struct ObjectUnref
{
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using Ptr = std::unique_ptr<T, ObjectUnref>;

struct Free
{
    void operator()(void* memory) const { g_free(memory); }
};
using Chars = std::unique_ptr<char, Free>;

// Lenient parsing: addresses without domain, fallback charsets UTF-8 then Windows-1252 for
// raw 8-bit header text.
GMimeParserOptions* parserOptions();
// Output options with CRLF (Internet format) or LF line ends.
GMimeFormatOptions* formatOptions(bool crlf);

QString text(const char* utf8);
// The bare address of a mailbox (user@domain) in its ASCII form (IDN domains as "xn--" labels).
QString mailboxAddress(InternetAddressMailbox* mailbox);
// Parses a whole message; never null (an empty message when GMime gives up). Parsing a
// stream leaves the parts' content in the stream, which must outlive the message.
Ptr<GMimeMessage> parseMessage(const QByteArray& raw);
Ptr<GMimeMessage> parseMessage(GMimeStream* stream);
// The same, reading raw where it lies rather than a copy of it: raw must outlive the message
// and stay unchanged (a temporary is refused).
Ptr<GMimeMessage> parseMessageInPlace(const QByteArray& raw);
Ptr<GMimeMessage> parseMessageInPlace(QByteArray&&) = delete;
// A stream reading the file at path; null when it cannot be opened.
Ptr<GMimeStream> openFile(const QString& path);

// The decoded content of a leaf part (transfer encoding undone), as far as it decodes.
// complete, when given, says whether the whole encoded text was decoded: false for base64
// that ends before its text does (padding in the middle) and for quoted-printable cut in
// the middle of an escape.
QByteArray partContent(GMimePart* part, bool* complete = nullptr);
// Writes the decoded content of a leaf part into the open file handle a piece at a time,
// never holding it whole; false when it cannot be written. complete as for partContent.
bool writePartContent(GMimePart* part, int handle, bool* complete);
// Bytes in a charset to text: the declared charset when known, else UTF-8 when the bytes
// are valid UTF-8, else Windows-1252 (Latin-1 for its gaps).
QString decodeText(const QByteArray& bytes, const char* charset);

// GLib date and time to Qt and back; an invalid QDateTime for null.
QDateTime toQDateTime(GDateTime* date);
GDateTime* toGDateTime(const QDateTime& date);

} // namespace gmime
