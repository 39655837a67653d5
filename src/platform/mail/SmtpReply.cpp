/*
 * Takes SMTP reply lines one at a time into SmtpReply, checking that each has a code and that all
 * lines share it.
 */
#include "platform/mail/SmtpReply.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// "250-A" gives More with code 250; "250 OK" then gives Complete. "251 x" after 250 is Malformed,
// as is a leading 0 or a fourth character other than space or dash. A bare "250" counts as
// complete. Bytes are counted even for a malformed line.
SmtpReply::Progress SmtpReply::take(const QByteArray& line)
{
    m_bytes += line.size() + 2;
    const bool coded = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[0] != '0';
    const char separator = line.size() > 3 ? line[3] : ' ';
    if (!coded || (separator != ' ' && separator != '-'))
        return Progress::Malformed;
    const int code = line.left(3).toInt();
    if (m_code != 0 && code != m_code)
        return Progress::Malformed;
    m_code = code;
    if (separator == ' ') {
        m_lastLine = line;
        return Progress::Complete;
    }
    // Past eight lines, the middle lines are only counted.
    if (m_firstLines.size() < kFirstLinesKept)
        m_firstLines.append(line);
    else
        ++m_linesLeftOut;
    return Progress::More;
}
