/*
 * Splits a mailto: link into address lists, subject and body. Parse cuts off the scheme, reads
 * addresses before the "?", then splits the query at "&" and hands each named field to AddField,
 * which decodes the value according to its kind. Splitting always happens on the raw text and
 * decoding after it, so an encoded comma or ampersand stays text.
 */
#include "mainwindow/MailtoLink.h"

#include <QByteArray>
#include <QRegularExpression>

namespace {

const QString Scheme = QStringLiteral("mailto:");

QString Decoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QString WithEditorLineEnds(const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    return lines;
}

QString OnOneLine(const QString& text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\r|\n"));
    QString line = text;
    line.replace(lineBreaks, QStringLiteral(" "));
    return line;
}

// The addresses of a comma-separated list, each decoded and trimmed; empty ones dropped. A
// line break in an address becomes a blank, so that the address stays on one line; any other
// control character but the tab separates addresses as the comma does.
QStringList Addresses(const QString& list)
{
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x08\\x0a-\\x1f\\x7f-\\x9f]"));
    QStringList addresses;
    for (const QString& part : list.split(u',')) {
        for (const QString& piece : OnOneLine(Decoded(part)).split(controls)) {
            const QString address = piece.trimmed();
            if (!address.isEmpty())
                addresses << address;
        }
    }
    return addresses;
}

} // namespace

bool MailtoLink::IsMailtoLink(const QString& text)
{
    return text.startsWith(Scheme, Qt::CaseInsensitive);
}

std::optional<MailtoLink> MailtoLink::Parse(const QString& link)
{
    if (!IsMailtoLink(link))
        return std::nullopt;
    const QString rest = link.mid(Scheme.size());
    const qsizetype question = rest.indexOf(u'?');
    MailtoLink result;
    // left(-1) gives the whole rest when there is no "?", so "mailto:a@x,b@y" yields To a@x and
    // b@y.
    result.m_to = Addresses(rest.left(question));
    if (question < 0)
        return result;
    for (const QString& field : rest.mid(question + 1).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(u'=');
        // A field with no "=" or with an empty name (equals is 0) is dropped. Only the name is
        // decoded here; the value stays raw so that Addresses can split it at commas first.
        if (equals > 0)
            result.AddField(Decoded(field.left(equals)).toLower(), field.mid(equals + 1));
    }
    return result;
}

void MailtoLink::AddField(const QString& name, const QString& value)
{
    // Addresses add up over repeated to, cc and bcc fields. For subject and body the optional, not
    // its text, marks the first one, so even an empty first subject blocks later ones. Example:
    // "subject=Hi%0D%0Athere" gives "Hi there".
    if (name == QLatin1String("to"))
        m_to += Addresses(value);
    else if (name == QLatin1String("cc"))
        m_cc += Addresses(value);
    else if (name == QLatin1String("bcc"))
        m_bcc += Addresses(value);
    else if (name == QLatin1String("subject") && !m_subject)
        m_subject = OnOneLine(Decoded(value));
    else if (name == QLatin1String("body") && !m_body)
        m_body = WithEditorLineEnds(Decoded(value));
}
