/*
 * Runs each search as a chain of slices on a zero-interval single-shot timer: Start and Extend
 * fill the record list and arm the timer, each slice moves m_next along the list and reports, and
 * Cancel stops the timer and empties the list.
 */
#include "store/BodySearch.h"

#include "store/EmailStore.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

// Time one slice may take before the events waiting get their turn, and the most
// messages it searches.
constexpr qint64 SliceMs = 15;
constexpr std::size_t SliceMessages = 256;

} // namespace

BodySearch::BodySearch(QObject* parent)
    : QObject(parent)
{
    // Single-shot with interval 0: a slice runs once the events already waiting have been handled,
    // and each slice arms the next one itself.
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &BodySearch::searchSlice);
}

BodySearch::~BodySearch() = default;

void BodySearch::Start(std::vector<qint64> recNos, const MatchWords& words, bool last)
{
    // Cancel comes first, so even empty words end the search that was running.
    Cancel();
    if (words.IsEmpty())
        return;
    // The cursor is made on the first search and kept for later ones.
    if (!m_cursor)
        m_cursor = std::make_unique<EmailStore>();
    m_recNos = std::move(recNos);
    m_words = words;
    m_lastPart = last;
    m_running = true;
    m_slice.start();
}

void BodySearch::Extend(std::vector<qint64> recNos, bool last)
{
    if (!m_running)
        return;
    m_recNos.insert(m_recNos.end(), recNos.cbegin(), recNos.cend());
    m_lastPart = last;
    // Restarting the timer resumes a search that had run out of records and was waiting.
    m_slice.start();
}

void BodySearch::Cancel()
{
    m_slice.stop();
    m_running = false;
    m_recNos.clear();
    m_next = 0;
}

QString BodySearch::HtmlAsText(const QString& html)
{
    static const QRegularExpression hidden(QStringLiteral("<(style|script)\\b.*?</\\1\\s*>|<!--.*?-->"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    // Style and script blocks and comments go entirely; other tags become a space so the words on
    // either side do not run together.
    text.remove(hidden).replace(tag, QStringLiteral(" "));
    // Only character references are left to resolve, which only a text with "&" has.
    return text.contains(QLatin1Char('&')) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

bool BodySearch::matches(qint64 recNo)
{
    if (!m_cursor->Used() || !m_cursor->GoTo(recNo))
        return false;
    const QString body = m_cursor->FieldGet(EmailField::Body).toString();
    if (m_words.Matches(body))
        return true;
    const QString html = m_cursor->FieldGet(EmailField::BodyHtml).toString();
    return !html.isEmpty() && m_words.Matches(HtmlAsText(html));
}

void BodySearch::searchSlice()
{
    if (!m_running)
        return;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> found;
    // With 1000 records and m_next at 300, end is 556; the loop stops there, or earlier once 15 ms
    // have passed.
    const std::size_t end = std::min(m_recNos.size(), m_next + SliceMessages);
    while (m_next < end && clock.elapsed() < SliceMs) {
        const qint64 recNo = m_recNos[m_next++];
        if (matches(recNo))
            found.append(recNo);
    }
    const bool searched = m_next >= m_recNos.size();
    const bool done = searched && m_lastPart;
    // When the records run out but more parts may come, the timer is not restarted; Extend
    // restarts it.
    if (done)
        m_running = false;
    else if (!searched)
        m_slice.start();
    if (!found.isEmpty())
        Q_EMIT Found(found);
    Q_EMIT Progress(int(m_next), int(m_recNos.size()));
    if (done)
        Q_EMIT Finished();
}
