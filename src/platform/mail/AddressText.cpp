/*
 * Turns address fields held as text into single addresses and back again. SplitAddressList first
 * cuts the text by hand with splitPieces, then lets GMime parse each piece, flattens groups into
 * their mailboxes, and formats each one with FormatAddress; a piece that yields no mailbox is
 * kept, trimmed, as written. The single-address functions share parseSingle, which takes GMime's
 * first mailbox or falls back to an empty name and the trimmed text.
 */
#include "platform/mail/AddressText.h"

#include "platform/mail/GMimeSupport.h"

namespace {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // C0 controls, DEL and the C1 range 0x80 to 0x9f.
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

// Splits at ',' and ';' that stand outside quotes, angle brackets and comments, and at every
// control character wherever it stands (taking it out would glue two addresses into one);
// a tab is a blank.
QStringList splitPieces(const QString& text)
{
    QStringList pieces;
    QString current;
    bool quoted = false;
    bool escaped = false;
    int angle = 0;
    int comment = 0;
    // With this state, "\"Doe, J\" <j@x>, k@y" splits only at the second comma, because the first
    // stands inside quotes.
    for (QChar c : text) {
        if (c == QLatin1Char('\t')) {
            c = QLatin1Char(' ');
        } else if (isControl(c)) {
            pieces.append(current);
            current.clear();
            // All state is reset, so an unbalanced quote or bracket before the control character
            // cannot swallow the next address.
            quoted = escaped = false;
            angle = comment = 0;
            continue;
        }
        if (escaped) {
            escaped = false;
        } else if (c == QLatin1Char('\\') && (quoted || comment > 0)) {
            escaped = true;
        } else if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            ++comment;
        } else if (c == QLatin1Char(')') && comment > 0) {
            --comment;
        } else if (comment == 0 && c == QLatin1Char('<')) {
            ++angle;
        } else if (comment == 0 && c == QLatin1Char('>') && angle > 0) {
            --angle;
        } else if (comment == 0 && angle == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            pieces.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    pieces.append(current);
    return pieces;
}

void appendMailboxes(InternetAddressList* list, QStringList* out)
{
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            // Group members are added in place of the group, recursively; a mailbox with an empty
            // address is dropped.
            appendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
            continue;
        }
        const QString mailbox = gmime::mailboxAddress(INTERNET_ADDRESS_MAILBOX(address));
        const QString name = gmime::text(internet_address_get_name(address));
        if (!mailbox.isEmpty())
            out->append(FormatAddress(name, mailbox));
    }
}

struct Parts
{
    QString name;
    QString mailbox;
};

Parts parseSingle(const QString& single)
{
    gmime::ensureInitialised();
    gmime::Ptr<InternetAddressList> list(
        internet_address_list_parse(gmime::parserOptions(), single.toUtf8().constData()));
    // Only the first address counts; a group in first place leads to the fallback.
    if (list && internet_address_list_length(list.get()) > 0) {
        InternetAddress* address = internet_address_list_get_address(list.get(), 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            return {gmime::text(internet_address_get_name(address)),
                    gmime::mailboxAddress(INTERNET_ADDRESS_MAILBOX(address))};
    }
    return {QString(), single.trimmed()};
}

bool needsQuotes(const QString& name)
{
    // The special characters plus '.': "Doe, Jane" and "J. Doe" are both quoted.
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    for (QChar c : name)
        if (specials.contains(c))
            return true;
    return name != name.trimmed();
}

} // namespace

QStringList SplitAddressList(const QString& text)
{
    gmime::ensureInitialised();
    QStringList result;
    for (const QString& piece : splitPieces(text)) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        gmime::Ptr<InternetAddressList> list(
            internet_address_list_parse(gmime::parserOptions(), trimmed.toUtf8().constData()));
        QStringList found;
        if (list)
            appendMailboxes(list.get(), &found);
        if (found.isEmpty())
            found.append(trimmed);
        result.append(found);
    }
    return result;
}

QString AddressListText(const QStringList& addresses)
{
    // Joins the addresses with ", "; no quoting or checking is done.
    return addresses.join(QStringLiteral(", "));
}

QString FormatAddress(const QString& name, const QString& address)
{
    const QString trimmedName = name.trimmed();
    // An empty name, or one equal to the address, gives the bare address.
    if (trimmedName.isEmpty() || trimmedName == address)
        return address;
    if (!needsQuotes(trimmedName))
        return trimmedName + QStringLiteral(" <") + address + QLatin1Char('>');
    QString quoted = trimmedName;
    // Backslashes are doubled before quotes are escaped, so the added backslashes are not doubled
    // again: Jane "JJ" Doe becomes "Jane \"JJ\" Doe" <a@b>.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QStringLiteral("\" <") + address + QLatin1Char('>');
}

QString AddressName(const QString& single)
{
    return parseSingle(single).name;
}

QString AddressMailbox(const QString& single)
{
    return parseSingle(single).mailbox;
}

// One parse fills both outputs; name and mailbox must point to valid strings.
void SplitAddress(const QString& single, QString* name, QString* mailbox)
{
    Parts parts = parseSingle(single);
    *name = std::move(parts.name);
    *mailbox = std::move(parts.mailbox);
}
