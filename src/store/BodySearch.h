#pragma once

#include "common/MatchWords.h"
#include "platform/Export.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class EmailStore;

// Searches the text of messages of the mail index for words: the plain body, and the HTML
// body as text. It works on the window's thread in short slices between events (a few
// milliseconds, at most 256 messages each), so the window keeps answering while it runs;
// what it finds is reported slice by slice.
//
// Start begins a search and cancels the one running; Cancel ends it. Neither reports
// anything of the search it ended, not even from a slice already due. The records may be
// given in parts (as a mailbox is read): the search then waits for the next part once it
// has searched the ones it has, and ends once the last part is searched.
//
// Reads through a cursor of its own on the mail index of the working directory.
class ORVEX_EXPORT BodySearch : public QObject
{
    Q_OBJECT

public:
    explicit BodySearch(QObject* parent = nullptr);
    ~BodySearch() override;

    // Searches the records for the words, in the order given. Empty words find nothing.
    // last: no more records will be given (Extend).
    void Start(std::vector<qint64> recNos, const MatchWords& words, bool last = true);
    // Gives the search that runs more records, after those it has; last as in Start.
    void Extend(std::vector<qint64> recNos, bool last);
    void Cancel();
    // True until the last part is searched, or the search is cancelled.
    bool Running() const { return m_running; }
    int Searched() const { return int(m_next); }
    int Total() const { return int(m_recNos.size()); }

    // The HTML as the user reads it: without tags, comments, styles and scripts, with
    // character references resolved.
    static QString HtmlAsText(const QString& html);

Q_SIGNALS:
    // The records of the last slice whose text contains every word.
    void Found(const QList<qint64>& recNos);
    // How many of the records have been searched.
    void Progress(int searched, int total);
    // Every record has been searched.
    void Finished();

private:
    void searchSlice();
    bool matches(qint64 recNo);

    std::unique_ptr<EmailStore> m_cursor;
    QTimer m_slice;
    std::vector<qint64> m_recNos;
    std::size_t m_next = 0;
    std::vector<QByteArray> m_needles;
    MatchWords m_words;
    bool m_running = false;
    bool m_lastPart = true;
};
