/*
 * Builds reproducible sample messages for the filter benchmark. Each index seeds its own
 * generator, so message i is identical on every run whatever the total count. Names, subjects and
 * bodies are drawn from fixed word lists that include non-ASCII letters. The body search word from
 * filterBodyWord is appended to a sparse, fixed set of messages.
 */
#include "FilterBenchData.h"

#include <QRandomGenerator>
#include <QStringList>

#include <iterator>

namespace {

const char* const FirstNames[] = {"Anna", "Jürgen", "Émile", "Zoë",    "Marco", "Søren",  "Ingrid", "José",
                                  "Li",   "Priya",  "Olga",  "Hélène", "Tomás", "Fatima", "Björn",  "Kenji"};
const char* const LastNames[] = {"Müller", "Dubois", "García", "Rossi", "Nakamura", "Kowalski", "Smith",
                                 "Öztürk", "Larsen", "Novák",  "Silva", "Brown",    "Schäfer",  "Lefèvre"};
const char* const Domains[] = {"example.org", "firma.example", "mail.example.com", "uni.example.edu"};
const char* const SubjectWords[] = {
    "report",    "invoice",  "meeting",  "budget",   "review",   "schedule",     "project",  "holiday",
    "update",    "draft",    "contract", "offer",    "Angebot",  "Rechnung",     "réunion",  "résumé",
    "quarterly", "minutes",  "agenda",   "travel",   "expenses", "release",      "customer", "feedback",
    "launch",    "training", "workshop", "deadline", "proposal", "Präsentation", "order",    "shipment",
    "delivery",  "question", "reminder", "summary",  "analysis", "design"};
const char* const BodyWords[] = {"the",  "and",  "for", "with", "please",  "thanks",  "regards",   "attached", "find",
                                 "let",  "know", "if",  "you",  "have",    "any",     "questions", "about",    "our",
                                 "next", "week", "we",  "will", "discuss", "numbers", "team",      "plan"};

// Picks one entry uniformly. N comes from the array type, so the bound always matches the array's
// length.
template <std::size_t N> QString pick(const char* const (&words)[N], QRandomGenerator& random)
{
    return QString::fromUtf8(words[random.bounded(int(N))]);
}

QString person(QRandomGenerator& random, QString* address)
{
    const QString first = pick(FirstNames, random);
    const QString last = pick(LastNames, random);
    *address = QStringLiteral("%1.%2@%3").arg(first.toLower(), last.toLower(), pick(Domains, random));
    return first + QLatin1Char(' ') + last;
}

} // namespace

FilterMail makeFilterMail(int i)
{
    // Seeding from i alone keeps each message independent of the others and of how many are made.
    QRandomGenerator random(quint32(i) * 2654435761U + 17);
    FilterMail mail;
    mail.from = person(random, &mail.fromAddress);
    QString toAddress;
    const QString toName = person(random, &toAddress);
    mail.to = QStringLiteral("%1 <%2>").arg(toName, toAddress);
    QString ccAddress;
    const QString ccName = person(random, &ccAddress);
    mail.cc = QStringLiteral("%1 <%2>").arg(ccName, ccAddress);
    QStringList subject;
    // About one subject in five starts with "Re:".
    if (random.bounded(5) == 0)
        subject << QStringLiteral("Re:");
    // Two to six subject words, followed by i % 1000 so that subjects also differ by number.
    const int subjectWords = 2 + random.bounded(5);
    for (int w = 0; w < subjectWords; ++w)
        subject << pick(SubjectWords, random);
    subject << QString::number(i % 1000);
    mail.subject = subject.join(QLatin1Char(' '));
    // The body grows word by word until it has at least bodySize characters (1024 to 3071). About
    // one word in twelve ends a line with a period.
    const int bodySize = 1024 + random.bounded(2048);
    while (mail.body.size() < bodySize)
        mail.body += pick(BodyWords, random) + (random.bounded(12) == 0 ? QStringLiteral(".\n") : QStringLiteral(" "));
    // i = 0, 997, 1994, ... carry the body search word, so 10000 messages give 11 matches (the
    // last at 9970).
    if (i % 997 == 0)
        mail.body += QLatin1Char(' ') + filterBodyWord();
    // Every fourth message also has an HTML body that wraps the escaped plain text.
    if (i % 4 == 0)
        mail.bodyHtml = QStringLiteral("<html><body><p>%1</p></body></html>").arg(mail.body.toHtmlEscaped());
    mail.header = QStringLiteral("From: %1 <%2>\nTo: %3\nCc: %4\nSubject: %5\nMessage-ID: <%6@example.org>\n"
                                 "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n")
                      .arg(mail.from, mail.fromAddress, mail.to, mail.cc, mail.subject)
                      .arg(i);
    // The size is counted in characters of the three parts, not in bytes.
    mail.size = mail.header.size() + mail.body.size() + mail.bodyHtml.size();
    return mail;
}

QString filterWord(int words)
{
    switch (words) {
    case 1: return QStringLiteral("invoice");
    case 2: return QStringLiteral("invoice müller");
    default: return QStringLiteral("invoice muller budget");
    }
}

QString filterBodyWord()
{
    return QStringLiteral("Zwischenbilanz");
}
