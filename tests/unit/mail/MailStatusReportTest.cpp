/*
 * Checks MailStatusReport::Of for each POP and SMTP status code: the kind it gives, that code and
 * text come through unchanged, and whether a status line shows the report and shows it whole. In
 * the table, yields and byte counts are not shown, notices are the only reports shown whole, and
 * codes outside the sessions' sets fall to Other.
 */
#include "platform/mail/MailStatusReport.h"
#include "platform/mail/MailError.h"

#include <gtest/gtest.h>

namespace {

struct KindCase
{
    int code;
    MailStatusKind kind;
    bool shown;
    // Whether a status line shows the text in full rather than shortened.
    bool whole;
};

TEST(MailStatusReportTest, EachCodeSaysWhatItIsAboutAndHowAStatusLineShowsIt)
{
    const KindCase cases[] = {
        {MailStatus::PopYield, MailStatusKind::Yield, false, false},
        {MailStatus::SmtpYield, MailStatusKind::Yield, false, false},
        {MailStatus::PopBytes, MailStatusKind::Bytes, false, false},
        {MailStatus::SmtpBytes, MailStatusKind::Bytes, false, false},
        {MailStatus::PopConnecting, MailStatusKind::Connecting, true, false},
        {MailStatus::SmtpConnecting, MailStatusKind::Connecting, true, false},
        {MailStatus::PopReply, MailStatusKind::Reply, true, false},
        {MailStatus::SmtpReply, MailStatusKind::Reply, true, false},
        {MailStatus::PopSecurity, MailStatusKind::Security, true, false},
        {MailStatus::SmtpSecurity, MailStatusKind::Security, true, false},
        {MailStatus::PopFailure, MailStatusKind::Failure, true, false},
        {MailStatus::SmtpFailure, MailStatusKind::Failure, true, false},
        {MailStatus::PopNotice, MailStatusKind::Notice, true, true},
        {MailStatus::SmtpNotice, MailStatusKind::Notice, true, true},
        // Codes no session makes are ordinary lines, however large.
        {20, MailStatusKind::Other, true, false},
        {10001, MailStatusKind::Other, true, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.code);
        const MailStatusReport report = MailStatusReport::Of(c.code, QStringLiteral("text"));
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(report.kind, c.kind);
        EXPECT_EQ(report.information, QStringLiteral("text"));
        EXPECT_EQ(report.Shown(), c.shown);
        EXPECT_EQ(report.ShownWhole(), c.whole);
    }
}

} // namespace
