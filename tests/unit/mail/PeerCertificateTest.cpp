/*
 * Checks how PeerCertificate presents certificates made by TestCertificate::SelfSigned. For
 * hostile common names, Details must stay five lines, none over 200 characters, with no control,
 * format or separator characters. Subject must instead write such characters as <U+XXXX> and cut
 * long text with an ellipsis. A second test checks that Flaws lists every reason, in a fixed
 * order, for a given host name and time.
 */
#include "TestCertificate.h"

#include "platform/mail/PeerCertificate.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

namespace {

// The longest line a certificate field may take in the question to the user.
constexpr qsizetype kLongestLine = 200;

// A character that could break a line, hide itself or turn the text around.
bool deceives(char32_t c)
{
    // Covers the Unicode categories Cc, Cf, Zl and Zp. Newline and escape are Cc, U+2028 is Zl,
    // U+2029 is Zp, and bidirectional marks such as U+202E are Cf; ordinary spaces (Zs) pass.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// Returns one " U+xxxx" entry per offending character, in lowercase hex padded to four digits; for
// example, U+2028 gives " U+2028". An empty string means none was found, and a failure prints what
// was.
std::string deceivingIn(const QString& text)
{
    std::string found;
    for (const char32_t c : text.toUcs4())
        if (deceives(c))
            found += QStringLiteral(" U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toStdString();
    return found;
}

// Parses the PEM of a fresh self-signed certificate with the given common name.
PeerCertificate madeWith(const QString& commonName)
{
    return PeerCertificate::FromPem(TestCertificate::SelfSigned(commonName).certificatePem);
}

// A server names itself as it likes: no name can add lines to the details, hide or turn its
// text, or push the fingerprint out of sight.
TEST(PeerCertificateTest, EachFieldIsShownOnOneLineAsItIs)
{
    // shown is a substring that Subject must contain, with each deceiving character written as
    // <U+XXXX> in uppercase. For "controls", only the part around U+0085 is checked; for the 36 KB
    // name, only its start.
    const struct
    {
        const char* name;
        QString commonName;
        QString shown; // a part of the subject as shown
    } cases[] = {
        {"forged lines",
         QStringLiteral("bank.localhost\u2028Issuer: CN=Trusted Root\u2029Valid until: 2099-01-01"
                        "\u2028SHA-256 fingerprint: 00:11:22"),
         QStringLiteral("bank.localhost<U+2028>Issuer: CN=Trusted Root<U+2029>Valid until")},
        {"text turned around", QStringLiteral("\u202Etsohlacol.knab"), QStringLiteral("<U+202E>tsohlacol.knab")},
        {"isolates and marks", QStringLiteral("a\u2066b\u2069c\u200Ed\u200Fe\u061Cf"),
         QStringLiteral("a<U+2066>b<U+2069>c<U+200E>d<U+200F>e<U+061C>f")},
        {"controls",
         QStringLiteral("a\nb\rc\x1b"
                        "d\u0085e\u007f"),
         QStringLiteral("d<U+0085>e")},
        {"36 KB", QString(36 * 1024, QLatin1Char('A')), QStringLiteral("CN=AAAA")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PeerCertificate certificate = madeWith(c.commonName);
        ASSERT_FALSE(certificate.isNull());
        // Splitting on newlines must give exactly five lines: fingerprint, subject, issuer and the
        // two dates. A line break smuggled in through the name would raise the count.
        const QStringList lines = certificate.Details().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 5) << certificate.Details().left(2000).toStdString();
        EXPECT_EQ(lines.at(0), QStringLiteral("SHA-256 fingerprint: ") + certificate.Sha256Fingerprint());
        EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Subject: CN="))) << lines.at(1).toStdString();
        EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("Issuer: CN="))) << lines.at(2).toStdString();
        EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("Valid from: "))) << lines.at(3).toStdString();
        EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("Valid until: "))) << lines.at(4).toStdString();
        for (const QString& line : lines) {
            EXPECT_EQ(deceivingIn(line), "") << line.left(300).toStdString();
            // This holds for the 36 KB name too: its 36864 characters must be cut to fit in 200.
            EXPECT_LE(line.size(), kLongestLine) << line.left(300).toStdString();
        }
        EXPECT_TRUE(certificate.Subject().contains(c.shown)) << certificate.Subject().toStdString();
        EXPECT_EQ(certificate.Issuer(), certificate.Subject()) << "self-signed";
    }
    // A cut field ends in U+2026, the horizontal ellipsis.
    EXPECT_EQ(madeWith(QString(36 * 1024, QLatin1Char('A'))).Subject().right(1), QStringLiteral("\u2026"))
        << "a cut field says so";
    // A name with nothing to escape is shown unchanged after CN=.
    EXPECT_EQ(madeWith(QStringLiteral("mail.example.org")).Subject(), QStringLiteral("CN=mail.example.org"));
}

// Every reason why nothing vouches for the certificate, not only the first one found.
TEST(PeerCertificateTest, EveryFlawIsNamed)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Seconds in a day, used to scale the validity offsets passed to SelfSigned.
    constexpr long day = 24 * 3600;
    // The last case asks for MAIL.example.org against the DNS name mail.example.org and expects no
    // host flaw. So the host match ignores case, and the common name x plays no part.
    const struct
    {
        const char* name;
        TestCertificate certificate;
        QString host;
        QStringList flaws;
    } cases[] = {
        {"self-signed",
         TestCertificate::SelfSigned(),
         QStringLiteral("127.0.0.1"),
         {QStringLiteral("it is self-signed")}},
        {"self-signed, expired, for another host",
         TestCertificate::SelfSigned(QStringLiteral("other.example"), QStringLiteral("DNS:other.example"), -60 * day,
                                     -30 * day),
         QStringLiteral("mail.example.org"),
         {QStringLiteral("it is self-signed"), QStringLiteral("it expired on "),
          QStringLiteral("it is not valid for the host name mail.example.org")}},
        {"not valid yet, for another address",
         TestCertificate::SelfSigned(QStringLiteral("127.0.0.2"), QStringLiteral("IP:127.0.0.2"), 10 * day, 20 * day),
         QStringLiteral("127.0.0.1"),
         {QStringLiteral("it is self-signed"), QStringLiteral("it is not valid before "),
          QStringLiteral("it is not valid for the host name 127.0.0.1")}},
        {"for the host by name",
         TestCertificate::SelfSigned(QStringLiteral("x"), QStringLiteral("DNS:mail.example.org")),
         QStringLiteral("MAIL.example.org"),
         {QStringLiteral("it is self-signed")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same now. Each flaw is matched by prefix, because a date or host
        // follows, and by position, so the order (self-signed, validity, host name) is part of
        // what is checked.
        const QStringList flaws = PeerCertificate::FromPem(c.certificate.certificatePem).Flaws(c.host, now);
        ASSERT_EQ(flaws.size(), c.flaws.size()) << flaws.join(QStringLiteral("; ")).toStdString();
        for (qsizetype i = 0; i < flaws.size(); ++i)
            EXPECT_TRUE(flaws.at(i).startsWith(c.flaws.at(i))) << flaws.at(i).toStdString();
    }
}

} // namespace
