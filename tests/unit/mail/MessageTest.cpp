/*
 * Checks CEmail and CMessage in both directions: parsing raw messages and fixtures into decoded
 * headers, bodies, attachments, priority and dates, and composing messages that are written out in
 * Internet format. Writing goes through StreamStart first, then StreamOut until it returns an
 * empty piece; the streamed helper does this, and several tests parse its output back to compare
 * the fields. Header text built by SetHeaderInfo and read by GetHeaderInfo is compared the same
 * way, as are reply bodies and the HTML made from plain text.
 */
#include "MailFixtures.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CMessage.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// Parses without storage, so attachments are described but have no stored path.
CEmail parsed(const QByteArray& raw)
{
    return CEmail(raw, nullptr);
}

TEST(MessageTest, HeadersAreDecodedForDisplay)
{
    const CEmail email = parsed(mailFixture(QStringLiteral("multipart-nested.eml")));
    EXPECT_EQ(email.Subject(), QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(email.FromName(), QStringLiteral("Jörg Müller"));
    EXPECT_EQ(email.FromAddress(), QStringLiteral("joerg@example.de"));
    EXPECT_EQ(email.From(), QStringLiteral("Jörg Müller <joerg@example.de>"));
    // A quoted display name holding a comma stays one recipient.
    EXPECT_EQ(email.DestList(),
              (QStringList{QStringLiteral("\"Smith, Ann\" <ann@example.org>"), QStringLiteral("bob@example.net")}));
    EXPECT_EQ(email.CCList(), QStringList{QStringLiteral("René <rene@example.fr>")});
    EXPECT_EQ(email.MessageID(), QStringLiteral("nested-1@example.de"));
    EXPECT_EQ(email.Priority(), 2);
    EXPECT_TRUE(email.MailHeader().contains(QStringLiteral("Message-ID: <nested-1@example.de>")));
    // Header text for display uses LF line ends only.
    EXPECT_FALSE(email.MailHeader().contains(QLatin1Char('\r')));
}

TEST(MessageTest, RawEightBitHeadersFallBackToLatin1)
{
    const CEmail email = parsed(mailFixture(QStringLiteral("latin1-raw-headers.eml")));
    EXPECT_EQ(email.Subject(), QStringLiteral("Grüße"));
    EXPECT_EQ(email.FromName(), QStringLiteral("Jörg"));
    EXPECT_EQ(email.Body(), QStringLiteral("Schön.\n"));
}

TEST(MessageTest, BodiesAreFoundAtAnyDepth)
{
    const CEmail email = parsed(mailFixture(QStringLiteral("multipart-nested.eml")));
    EXPECT_EQ(email.Body(), QStringLiteral("Hallo Ann,\nschöne Grüße."));
    EXPECT_TRUE(email.BodyHtml().startsWith(QStringLiteral("<html><body><p>Hallo <b>Ann</b>")));
    EXPECT_EQ(email.HTMLText(), email.BodyHtml());
    ASSERT_EQ(email.AttachmentCount(), 2);
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachMimeType).toString(), QStringLiteral("image/png"));
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachContentId).toString(), QStringLiteral("logo@x"));
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachDisposition).toString(), QStringLiteral("inline"));
    EXPECT_EQ(email.GetAttachmentInfo(2, CEmail::AttachFileName).toString(), QStringLiteral("€ rates.pdf"))
        << "the RFC 2231 file name wins over the RFC 2047 name parameter";
    EXPECT_EQ(email.GetAttachmentInfo(2, CEmail::AttachSize).toLongLong(), 256);
    EXPECT_EQ(email.GetAttachmentInfo(2, CEmail::AttachPath).toString(), QString()) << "not stored yet";
    // Attachments are numbered from 1; an index past the count or an unknown field gives an
    // invalid QVariant.
    EXPECT_FALSE(email.GetAttachmentInfo(3, CEmail::AttachSize).isValid());
    EXPECT_FALSE(email.GetAttachmentInfo(1, 99).isValid());
}

TEST(MessageTest, Rfc2047AttachmentNameIsDecoded)
{
    // The attachment's only file name is an RFC 2047 encoded word in the name parameter of
    // Content-Type, with no Content-Disposition header.
    const QByteArray raw = "From: a@x.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                           "--b\r\nContent-Type: application/pdf; name=\"=?UTF-8?B?UHLDpHNlbnRhdGlvbi5wZGY=?=\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n";
    const CEmail email = parsed(raw);
    ASSERT_EQ(email.AttachmentCount(), 1);
    EXPECT_EQ(email.GetAttachmentInfo(1, CEmail::AttachFileName).toString(), QStringLiteral("Präsentation.pdf"));
}

TEST(MessageTest, HtmlOnlyMessageHasNoPlainBody)
{
    const CEmail email = parsed(mailFixture(QStringLiteral("html-only.eml")));
    // With no text/plain part Body is empty, and HTMLText gives the HTML part as it stands.
    EXPECT_EQ(email.Body(), QString());
    EXPECT_EQ(email.BodyHtml(), QStringLiteral("<html><body><h1>Café</h1></body></html>\n"));
    EXPECT_EQ(email.HTMLText(), email.BodyHtml());
    EXPECT_EQ(email.AttachmentCount(), 0);
}

TEST(MessageTest, PlainTextBecomesEscapedHtmlWithLinks)
{
    CEmail email;
    // The text mixes CR LF and LF line ends, a trailing period after a link, a bare www address, a
    // mail address and a double space.
    email.SetBody(QStringLiteral("a < b && c > d\r\nsee https://x.org/a?b=1&c=2. or www.example.com\n"
                                 "write to ann@x.org  now"));
    const QString html = email.HTMLText();
    // Both kinds of line end become <br> and an LF, and markup characters are escaped.
    EXPECT_TRUE(html.contains(QStringLiteral("a &lt; b &amp;&amp; c &gt; d<br>\n")));
    EXPECT_TRUE(
        html.contains(QStringLiteral("<a href=\"https://x.org/a?b=1&amp;c=2\">https://x.org/a?b=1&amp;c=2</a>. or ")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"http://www.example.com\">www.example.com</a><br>")));
    // The address becomes a mailto link, and the second of two spaces becomes &nbsp;.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"mailto:ann@x.org\">ann@x.org</a> &nbsp;now")));
    EXPECT_TRUE(html.contains(QStringLiteral("<html>")));
}

TEST(MessageTest, MarkupInPlainTextNeverBecomesMarkup)
{
    CEmail email;
    // The quote after the URL ends the link, so the markup that follows stays escaped text.
    email.SetBody(QStringLiteral("<script>alert(1)</script> \"javascript:alert(2)\" http://x.org/\"><b>"));
    const QString html = email.HTMLText();
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(html.contains(QStringLiteral("href=\"javascript")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"http://x.org/\">")));
}

struct PriorityCase
{
    const char* header;
    int expected;
};

class PriorityTest : public ::testing::TestWithParam<PriorityCase>
{ };

TEST_P(PriorityTest, ReadFromHeader)
{
    const QByteArray raw = QByteArray("From: a@x.org\r\n") + GetParam().header + "\r\n\r\nbody\r\n";
    EXPECT_EQ(CMessage(raw).Priority(), GetParam().expected) << GetParam().header;
}

// A numeric X-Priority gives its digit, Importance and X-MSMail-Priority map High to 1 and low to
// 5, and an unreadable value or no priority header gives 3.
INSTANTIATE_TEST_SUITE_P(Cases, PriorityTest,
                         ::testing::Values(PriorityCase{"X-Priority: 1 (Highest)", 1}, PriorityCase{"X-Priority: 2", 2},
                                           PriorityCase{"X-Priority: 5 (Lowest)", 5},
                                           PriorityCase{"X-Priority: urgent", 3}, PriorityCase{"Importance: High", 1},
                                           PriorityCase{"Importance: low", 5},
                                           PriorityCase{"X-MSMail-Priority: High", 1}, PriorityCase{"X-Other: 1", 3}));

TEST(MessageTest, PriorityIsWrittenAsXPriority)
{
    CEmail email;
    email.SetFrom(QStringLiteral("a@x.org"));
    email.SetPriority(2);
    ASSERT_TRUE(email.StreamStart());
    QByteArray out;
    for (QByteArray piece = email.StreamOut(); !piece.isEmpty(); piece = email.StreamOut())
        out += piece;
    EXPECT_TRUE(out.contains("X-Priority: 2 (High)\r\n"));
    // Parsing the written message gives the same priority back.
    EXPECT_EQ(CEmail(out, nullptr).Priority(), 2);
    email.SetPriority(9);
    // A priority above 5 is held as 5.
    EXPECT_EQ(email.Priority(), 5);
}

TEST(MessageTest, DateGivesDateTimeAndStamp)
{
    const CMessage message(QByteArray("From: a@x.org\r\nDate: Tue, 04 Feb 2025 10:20:30 +0100\r\n\r\n"));
    // 10:20:30 at +0100 is 09:20:30 UTC; MailDate and MailTime give the same instant in local
    // time.
    const QDateTime expected(QDate(2025, 2, 4), QTime(9, 20, 30), QTimeZone::utc());
    EXPECT_EQ(message.TimeStamp(), expected);
    EXPECT_EQ(message.MailDate(), expected.toLocalTime().date());
    EXPECT_EQ(message.MailTime(), expected.toLocalTime().time().toString(QStringLiteral("hh:mm:ss")));
}

TEST(MessageTest, MissingOrBrokenDateGivesEmptyDate)
{
    // An unreadable date, an empty Date, out-of-range fields and no Date header all give a null
    // date, an empty time and an invalid stamp.
    for (const QByteArray& header : {QByteArray("Date: Someday in the future, maybe\r\n"), QByteArray("Date:\r\n"),
                                     QByteArray("Date: 99 Foo 99999 99:99:99 +9999\r\n"), QByteArray()}) {
        const CMessage message(QByteArray("From: a@x.org\r\n") + header + "\r\n");
        EXPECT_TRUE(message.MailDate().isNull()) << header.constData();
        EXPECT_EQ(message.MailTime(), QString()) << header.constData();
        EXPECT_FALSE(message.TimeStamp().isValid()) << header.constData();
    }
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions that return void.
QByteArray streamed(CEmail& email, const QString& mailer = QString())
{
    EXPECT_TRUE(email.StreamStart(mailer));
    QByteArray out;
    for (QByteArray piece = email.StreamOut(); !piece.isEmpty(); piece = email.StreamOut())
        out += piece;
    return out;
}

// Recipients separated by ';', a Bcc, a long non-ASCII subject that has to be folded, a body line
// holding only a dot and a 1200-character line.
CEmail composed()
{
    CEmail email;
    email.SetFrom(QStringLiteral("Jörg Müller <joerg@example.de>"));
    email.SetDestList(QStringLiteral("\"Smith, Ann\" <ann@example.org>; bob@example.net"));
    email.SetCCList(QStringLiteral("René <rene@example.fr>"));
    email.SetBCCList(QStringLiteral("secret@example.com"));
    email.SetSubject(
        QStringLiteral("Grüße – ein sehr langer Betreff, der über die Zeilenlänge hinaus geht und gefaltet wird"));
    email.SetBody(QStringLiteral("Hallo Ann,\nschöne Grüße.\n.\n") + QString(1200, QLatin1Char('x')));
    email.SetBodyHtml(QStringLiteral("<p>Hallo <b>Ann</b></p>"));
    return email;
}

TEST(MessageTest, StreamOutWritesInternetFormat)
{
    CEmail email = composed();
    const QByteArray out = streamed(email, QStringLiteral("Test Mailer"));
    // Every LF must follow a CR, every CR must precede an LF, and every byte must be 7-bit.
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i) == '\n') {
            ASSERT_TRUE(i > 0 && out.at(i - 1) == '\r') << "bare LF at " << i;
        }
        if (out.at(i) == '\r') {
            ASSERT_TRUE(i + 1 < out.size() && out.at(i + 1) == '\n') << "bare CR at " << i;
        }
        ASSERT_LT(static_cast<unsigned char>(out.at(i)), 128) << "8-bit byte at " << i;
    }
    for (const QByteArray& line : out.split('\n'))
        ASSERT_LE(line.size(), 999);
    const qsizetype headerEnd = out.indexOf("\r\n\r\n");
    // The header up to and including its last CR LF, without the blank line.
    const QByteArray header = out.left(headerEnd + 2);
    EXPECT_FALSE(header.contains("Bcc:")) << header.constData();
    // The Bcc address appears nowhere in the written message.
    EXPECT_FALSE(out.contains("secret@example.com"));
    // Date stands either first or right after a line end.
    EXPECT_TRUE(header.contains("\r\nDate: ") || header.startsWith("Date: "));
    EXPECT_TRUE(header.contains("Message-Id: <") || header.contains("Message-ID: <")) << header.constData();
    EXPECT_TRUE(header.contains("MIME-Version: 1.0\r\n"));
    EXPECT_TRUE(header.contains("X-Mailer: Test Mailer\r\n"));
    EXPECT_TRUE(header.contains("=?utf-8?") || header.contains("=?UTF-8?"));
    // Writing adds a date and a Message-ID to the email itself, and the Bcc list stays with it.
    EXPECT_TRUE(email.TimeStamp().isValid()) << "the date added stays with the message";
    EXPECT_FALSE(email.MessageID().isEmpty());
    EXPECT_EQ(email.BCCList(), QStringList{QStringLiteral("secret@example.com")}) << "kept locally";
    // StreamHeader gives the written header with LF line ends.
    EXPECT_EQ(email.StreamHeader(),
              QString::fromLatin1(out.left(headerEnd)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    const CEmail back(out, nullptr);
    EXPECT_EQ(back.Subject(), email.Subject());
    EXPECT_EQ(back.From(), email.From());
    EXPECT_EQ(back.DestList(), email.DestList());
    EXPECT_EQ(back.CCList(), email.CCList());
    EXPECT_TRUE(back.BCCList().isEmpty());
    EXPECT_EQ(back.Body(), email.Body());
    EXPECT_EQ(back.BodyHtml(), email.BodyHtml());
    EXPECT_EQ(back.MessageID(), email.MessageID());
    // Compared in whole seconds, the precision of the Date header.
    EXPECT_EQ(back.TimeStamp().toSecsSinceEpoch(), email.TimeStamp().toSecsSinceEpoch());
}

TEST(MessageTest, SecondStreamKeepsDateAndMessageId)
{
    CEmail email = composed();
    // Two writes of one email give the same Message-ID and date, since the first write stores
    // them.
    const CEmail first(streamed(email), nullptr);
    const CEmail second(streamed(email), nullptr);
    ASSERT_FALSE(first.MessageID().isEmpty());
    EXPECT_EQ(second.MessageID(), first.MessageID());
    EXPECT_EQ(second.TimeStamp(), first.TimeStamp());
}

TEST(MessageTest, ExistingDateAndMessageIdAreKept)
{
    // A parsed message keeps its own Date and Message-ID and its Received line when written out
    // again.
    CEmail email(QByteArray("From: a@x.org\r\nDate: Tue, 04 Feb 2025 10:20:30 +0100\r\nMessage-ID: <keep@x.org>\r\n"
                            "Received: from somewhere\r\n\r\nbody\r\n"),
                 nullptr);
    const QByteArray out = streamed(email);
    EXPECT_TRUE(out.contains("<keep@x.org>"));
    EXPECT_TRUE(out.contains("04 Feb 2025 10:20:30 +0100"));
    EXPECT_TRUE(out.contains("Received: from somewhere\r\n"));
}

TEST(MessageTest, HeaderInfoRoundTrip)
{
    CEmail email = composed();
    email.SetPriority(1);
    email.SetReplyTo(QStringLiteral("replies@example.org"));
    email.SetHeaderInfo();
    const QString header = email.MailHeader();
    // Unlike the written message, the header from SetHeaderInfo keeps the Bcc line.
    EXPECT_TRUE(header.contains(QStringLiteral("Bcc: secret@example.com"))) << "the stored header keeps Bcc";

    CEmail rebuilt;
    rebuilt.SetMailHeader(header);
    rebuilt.GetHeaderInfo();
    EXPECT_EQ(rebuilt.Subject(), email.Subject());
    EXPECT_EQ(rebuilt.From(), email.From());
    EXPECT_EQ(rebuilt.DestList(), email.DestList());
    EXPECT_EQ(rebuilt.CCList(), email.CCList());
    EXPECT_EQ(rebuilt.BCCList(), email.BCCList());
    EXPECT_EQ(rebuilt.ReplyTo(), QStringLiteral("replies@example.org"));
    EXPECT_EQ(rebuilt.Priority(), 1);
}

TEST(MessageTest, ReplyBodyQuotesWithAttribution)
{
    CEmail email(QByteArray("From: Ann Smith <ann@x.org>\r\nDate: Tue, 04 Feb 2025 10:20:30 +0000\r\n\r\n"
                            "first line\r\n> earlier quote\r\n\r\nlast\r\n\r\n"),
                 nullptr);
    // The attribution's stamp uses the C locale, with day, short month, year, hours and minutes.
    const QString stamp = QLocale::c().toString(email.TimeStamp(), QStringLiteral("d MMM yyyy hh:mm"));
    // The attribution comes first; each line gets "> ", an already quoted line gets a second one,
    // an empty line becomes "> ", and the trailing empty lines are dropped.
    EXPECT_EQ(email.CreateReplyBody(1),
              QStringLiteral("On ") + stamp +
                  QStringLiteral(", Ann Smith wrote:\n> first line\n> > earlier quote\n> \n> last\n"));
}

TEST(MessageTest, ReplyBodyOfHtmlOnlyMessageUsesItsText)
{
    CEmail email(mailFixture(QStringLiteral("html-only.eml")), nullptr);
    // With no plain body, the reply quotes the text of the HTML part.
    EXPECT_TRUE(email.CreateReplyBody(1).contains(QStringLiteral("\n> Café")))
        << email.CreateReplyBody(1).toStdString();
}

TEST(MessageTest, EmptyMessageStreamsAValidMessage)
{
    CEmail email;
    // Even an email with nothing set is written with a text/plain content type and a date.
    const QByteArray out = streamed(email);
    EXPECT_TRUE(out.contains("Content-Type: text/plain"));
    EXPECT_TRUE(out.contains("Date: "));
}

} // namespace
