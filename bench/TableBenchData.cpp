/*
 * Generates the mail content and seek targets that both table engines consume, and times
 * workloads. BenchMailMaker builds a word pool of at least 8192 characters once, from a fixed
 * seed. make(i) derives every field of mail i from i and the row count, so calling it again, or in
 * another process, gives the same mail.
 */
#include "TableBenchData.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <iterator>

namespace {

constexpr int kSeeks = 10000;
const QDate kFirstDay(2020, 1, 1);

} // namespace

BenchMailMaker::BenchMailMaker(int rows)
    : m_rows(rows)
{
    QRandomGenerator random(4711);
    static const char* words[] = {"meeting", "report", "invoice", "project", "holiday", "budget", "review", "schedule",
                                  "the",     "and",    "for",     "with",    "please",  "thanks", "regards"};
    while (m_text.size() < 8192)
        m_text += QLatin1String(words[random.bounded(int(std::size(words)))]) + QLatin1Char(' ');
}

BenchMail BenchMailMaker::make(int i) const
{
    BenchMail mail;
    mail.box = QStringLiteral("BOX0%1").arg(1 + i % 4);
    // Dates spread evenly over 1000 days. With 100,000 rows, mail 250 gets 250 × 1000 / 100000 = 2
    // days, so it falls on 2020-01-03.
    mail.date = kFirstDay.addDays(qint64(i) * 1000 / m_rows);
    mail.time = QStringLiteral("%1:%2:%3")
                    .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                    .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    mail.to = QStringLiteral("Receiver %1 <receiver%1@example.org>").arg(i % 97);
    mail.from = QStringLiteral("Sender %1").arg(i % 89);
    mail.subject = QStringLiteral("Subject of message %1").arg(i);
    // A 4096-character window starting at i % 4096. The pool holds at least 8192 characters, so
    // every body is full length.
    mail.body = m_text.mid(i % 4096, 4096);
    mail.header = QStringLiteral("From: %1 <sender@example.org>\r\nTo: %2\r\nSubject: %3\r\nDate: %4\r\n"
                                 "Message-ID: <%5@example.org>\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n")
                      .arg(mail.from, mail.to, mail.subject, mail.date.toString(Qt::RFC2822Date))
                      .arg(i);
    // The size counts characters of header and body, not encoded bytes.
    mail.size = mail.header.size() + mail.body.size();
    return mail;
}

std::vector<int> benchSeekTargets(int rows)
{
    QRandomGenerator random(1234);
    std::vector<int> targets;
    for (int i = 0; i < kSeeks; ++i)
        targets.push_back(int(random.bounded(rows)));
    return targets;
}

double benchSeconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}
