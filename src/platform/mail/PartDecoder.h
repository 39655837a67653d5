#pragma once

#include "platform/mail/Base64Lines.h"
#include "platform/mail/GMimeSupport.h"

#include <QByteArray>
#include <QByteArrayView>

// Reads the content of a leaf part with its transfer encoding undone (internal to this
// folder), a piece at a time, in a single pass over the encoded text: the same pass tells
// whether the whole encoded text decoded. Content without a transfer encoding is handed on
// as it is read, without being copied again.
class PartDecoder
{
public:
    // piece: how many encoded bytes are read at a time.
    explicit PartDecoder(GMimePart* part, qsizetype piece = 64 * 1024);

    // The size of the encoded text of part; -1 when it is not known.
    static qint64 EncodedSize(GMimePart* part);
    // The next piece of decoded content; empty at the end. It stays valid until the next call.
    QByteArrayView Next();
    // Once Next gave the end: whether the whole encoded text was decoded. False for base64
    // that ends before its text does (padding in the middle) and for quoted-printable cut in
    // the middle of an escape.
    bool Complete() const;

private:
    // Counts what the completeness check needs of an encoded piece.
    void watch(QByteArrayView encoded);
    // Decodes a piece with GMime's decoder into out; the bytes written.
    qsizetype step(QByteArrayView encoded, char* out);
    // Hands a piece to the uudecode filter (the end of the text when final); the view of
    // what it gave.
    QByteArrayView uudecode(QByteArrayView encoded, bool final);
    // Decodes a piece of base64, plain lines apart from the rest; the bytes written to m_out.
    qsizetype base64(QByteArrayView encoded);

    GMimeStream* m_source = nullptr;
    GMimeContentEncoding m_encoding = GMIME_CONTENT_ENCODING_DEFAULT;
    bool m_decodes = false; // a transfer encoding to undo
    bool m_ended = false;
    GMimeEncoding m_state{};
    // Uuencoded text is read by GMime's filter, which finds its begin line first.
    gmime::Ptr<GMimeFilter> m_uudecode;
    // Base64 goes through plain lines first (m_lines), then, from the first other line on,
    // through GMime's decoder.
    Base64Lines m_lines;
    qint64 m_decodedSize = 0;
    // Base64 digits that GMime's decoder was given, and the last two bytes that are not
    // white space (0 while none).
    qint64 m_digits = 0;
    char m_beforeLast = 0;
    char m_last = 0;
    QByteArray m_in;
    QByteArray m_out;
};
