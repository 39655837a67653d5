#include "platform/mail/CEmail.h"

#include <gtest/gtest.h>

namespace {

// A text body is read in pieces of 64 KiB: whatever stands where one piece ends and the
// next begins (a line end, a character of several bytes) reads as it would in one piece.
constexpr qsizetype kPiece = 64 * 1024;

struct SplitCase
{
    const char* name;
    QByteArray around; // the bytes that stand at the end of a piece
    QString expected;  // what they read as
};

// The body: filler lines of ASCII up to offset, then around, then a last line.
QByteArray content(qsizetype offset, const QByteArray& around)
{
    QByteArray filler;
    while (filler.size() < offset)
        filler += "filler text of a long body\r\n";
    filler.truncate(offset);
    return filler + around + "last line\r\n";
}

QString expectedBody(qsizetype offset, const SplitCase& c)
{
    QString filler;
    while (filler.size() < offset)
        filler += QStringLiteral("filler text of a long body\r\n");
    filler.truncate(offset);
    filler.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (filler.endsWith(QLatin1Char('\r')))
        filler.back() = QLatin1Char('\n');
    return filler + c.expected + QStringLiteral("last line\n");
}

QByteArray message(const QByteArray& body, bool base64)
{
    QByteArray raw = "From: Ann <ann@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n";
    if (!base64)
        return raw + "\r\n" + body;
    raw += "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = body.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        raw += encoded.mid(at, 76) + "\r\n";
    return raw;
}

TEST(LongTextBodyTest, WhatStandsBetweenTwoPiecesReadsAsInOne)
{
    const SplitCase cases[] = {
        {"line end", "one\r\ntwo\r\n", QStringLiteral("one\ntwo\n")},
        {"lone CR", "one\rtwo\r", QStringLiteral("one\ntwo\n")},
        {"two bytes", "caf\xc3\xa9\r\n", QStringLiteral("caf\u00e9\n")},
        {"three bytes", "\xe2\x82\xac 5\r\n", QStringLiteral("\u20ac 5\n")},
        {"four bytes", "\xf0\x9f\x98\x80!\r\n", QStringLiteral("\U0001F600!\n")},
        {"byte order mark", "\xef\xbb\xbfmark\r\n", QStringLiteral("\ufeffmark\n")},
    };
    // The filler ends a few bytes before the end of a piece, on it, and after it, so that
    // the piece's end falls on every byte of what stands around it.
    for (const SplitCase& c : cases) {
        for (qsizetype offset = kPiece - 5; offset <= kPiece + 1; ++offset) {
            const QByteArray body = content(offset, c.around);
            const CEmail email(message(body, false), nullptr);
            EXPECT_EQ(email.Body(), expectedBody(offset, c)) << c.name << " at " << offset;
        }
    }
}

TEST(LongTextBodyTest, OnlyAByteOrderMarkThatStartsTheTextIsLeftOut)
{
    for (const bool base64 : {false, true}) {
        const CEmail email(message("\xef\xbb\xbf" + content(kPiece, "\xef\xbb\xbf\r\n"), base64), nullptr);
        const SplitCase mark{"mark", {}, QStringLiteral("\ufeff\n")};
        EXPECT_EQ(email.Body(), expectedBody(kPiece, mark)) << (base64 ? "base64" : "8bit");
    }
}

TEST(LongTextBodyTest, Base64TextReadsAsTheBytesItEncodes)
{
    // Base64 text gives pieces of another size: a character of several bytes and a line end
    // are still read whole.
    for (qsizetype offset = 3 * kPiece / 4 - 80; offset <= 3 * kPiece / 4 + 80; offset += 7) {
        const SplitCase c{"mixed", "caf\xc3\xa9\r\n\xe2\x82\xac\r", QStringLiteral("caf\u00e9\n\u20ac\n")};
        const CEmail email(message(content(offset, c.around), true), nullptr);
        EXPECT_EQ(email.Body(), expectedBody(offset, c)) << "at " << offset;
    }
}

TEST(LongTextBodyTest, InvalidUtf8AfterAFirstPieceReadsAsWindows1252)
{
    // The text is valid UTF-8 for a whole piece, then it is not: all of it is read again in
    // the fallback charset, and nothing read before stays twice.
    const QByteArray body = content(kPiece + 10, "caf\xe9 \x80\r\n");
    const CEmail email(message(body, false), nullptr);
    QString filler = QString::fromLatin1(content(kPiece + 10, QByteArray()));
    filler.chop(QStringLiteral("last line\r\n").size());
    filler.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(email.Body(), filler + QStringLiteral("caf\u00e9 \u20ac\nlast line\n"));
}

} // namespace
