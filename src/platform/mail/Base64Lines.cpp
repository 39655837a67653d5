/*
 * Fast decoder for base64 that is wrapped in lines. `Decode` splits its input at LF, decodes each
 * complete line through `line`, and carries a trailing partial line in `m_unfinished` into the
 * next call; `Finish` decodes that last line at the end of the text. The first line that `line`
 * refuses, or a line longer than `kLongestLine`, sets `m_stopped`. It then hands back the unread
 * text, as held plus rest, for a full decoder. `m_digits` counts only the digits decoded here.
 */
#include "platform/mail/Base64Lines.h"

#include <cstring>
#include <utility>

namespace {

// Built at compile time: each of the 64 base64 digits maps to its value 0–63, and every other byte
// maps to 0xff. `line` tests the high bit of that value.
struct Ranks
{
    constexpr Ranks()
    {
        for (unsigned char& r : of)
            r = 0xff;
        const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            of[static_cast<unsigned char>(digits[i])] = static_cast<unsigned char>(i);
    }
    unsigned char of[256] = {};
};
constexpr Ranks kRanks;

} // namespace

bool Base64Lines::line(QByteArrayView text, char** out)
{
    // One CR before the LF is dropped, so CRLF lines decode the same as LF lines.
    if (text.endsWith('\r'))
        text.chop(1);
    // Only whole groups of four are accepted. '=' has rank 0xff, so a padded group is refused in
    // the loop. An empty line passes and decodes nothing.
    if (text.size() % 4 != 0)
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = in + text.size();
    char* at = *out;
    for (; in != end; in += 4) {
        const unsigned a = kRanks.of[in[0]];
        const unsigned b = kRanks.of[in[1]];
        const unsigned c = kRanks.of[in[2]];
        const unsigned d = kRanks.of[in[3]];
        // Valid ranks are below 64, so bit 0x80 is set only if some digit is invalid. `*out` stays
        // where it was, so bytes from earlier groups of this line do not count.
        if ((a | b | c | d) & 0x80)
            return false;
        // Example: "TWFu" has ranks 19, 22, 5 and 46, giving the group 0x4D616E, which is the
        // bytes "Man".
        const unsigned group = a << 18 | b << 12 | c << 6 | d;
        at[0] = static_cast<char>(group >> 16);
        at[1] = static_cast<char>(group >> 8);
        at[2] = static_cast<char>(group);
        at += 3;
    }
    *out = at;
    m_digits += text.size();
    return true;
}

qsizetype Base64Lines::Decode(QByteArrayView in, char* out, QByteArray* held, QByteArrayView* rest)
{
    char* at = out;
    // Hands `m_unfinished` back as held and the unread part as rest, and returns the bytes written
    // before stopping.
    const auto stop = [&](QByteArrayView from) {
        m_stopped = true;
        *held = std::exchange(m_unfinished, QByteArray());
        *rest = from;
        return at - out;
    };
    qsizetype start = 0;
    // The line left over from the previous call is completed with in up to its first LF. If in
    // holds no LF, or the joined line exceeds `kLongestLine`, decoding stops here.
    if (!m_unfinished.isEmpty()) {
        const qsizetype end = in.indexOf('\n');
        if (end < 0 || m_unfinished.size() + end > kLongestLine ||
            !line(m_unfinished + in.first(end).toByteArray(), &at))
            return stop(in);
        m_unfinished.clear();
        start = end + 1;
    }
    while (start < in.size()) {
        const auto* newline =
            static_cast<const char*>(std::memchr(in.data() + start, '\n', static_cast<size_t>(in.size() - start)));
        if (!newline) {
            // A tail with no LF is kept for the next call only while it fits in `kLongestLine`;
            // longer tails stop decoding.
            if (in.size() - start > kLongestLine)
                return stop(in.sliced(start));
            m_unfinished = in.sliced(start).toByteArray();
            break;
        }
        const qsizetype end = newline - in.data();
        if (!line(in.sliced(start, end - start), &at))
            return stop(in.sliced(start));
        start = end + 1;
    }
    return at - out;
}

qsizetype Base64Lines::Finish(char* out, QByteArray* held)
{
    char* at = out;
    // The text ended without a final LF; that last line is decoded or handed back as held.
    if (!m_unfinished.isEmpty() && !line(m_unfinished, &at)) {
        m_stopped = true;
        *held = m_unfinished;
    }
    m_unfinished.clear();
    return at - out;
}
