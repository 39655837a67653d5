/*
 * Translates between GMime message headers and MessageHeaderFields. read takes each field out of a
 * parsed message through rawValue, which joins adjacent encoded words before GMime's address,
 * phrase or text decoders run, and control characters are removed from what they return; text
 * renders the whole header block. write works the other way on an empty message: it sets the
 * fields from the struct, then reparses headerText and copies every field isGoverned does not
 * claim, appending X-Priority and X-Mailer last.
 */
#include "platform/mail/MessageHeaderCodec.h"

#include "platform/mail/AddressText.h"
#include "platform/mail/EncodedWords.h"
#include "platform/mail/MailText.h"

#include <QSet>

namespace mailheader {

namespace {

QStringList addresses(InternetAddressList* list)
{
    // A null list gives an empty result; groups are flattened recursively into their members, and
    // a mailbox whose address is empty after cleaning is skipped, so the result can be shorter
    // than the list.
    QStringList result;
    if (!list)
        return result;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            result.append(addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address))));
            continue;
        }
        const QString mailbox = RemoveControlCharacters(gmime::mailboxAddress(INTERNET_ADDRESS_MAILBOX(address)));
        if (!mailbox.isEmpty())
            result.append(
                FormatAddress(RemoveControlCharacters(gmime::text(internet_address_get_name(address))), mailbox));
    }
    return result;
}

// The raw values of the fields called name, adjacent encoded words joined: of the first such
// field only, or of all of them one after the other, comma-separated.
QByteArray rawValue(GMimeObject* object, const char* name, bool firstOnly)
{
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = g_mime_header_list_get_count(headers);
    QByteArray value;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        // Names match without regard to case, so "SUBJECT" and "subject" are the same field.
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) != 0)
            continue;
        // Several fields of one name are joined with commas, e.g. To "a@x" and To "b@y" become
        // "a@x,b@y", which addressField then parses as one list.
        if (!value.isEmpty())
            value += ',';
        value += JoinEncodedWords(QByteArray(g_mime_header_get_raw_value(header)));
        if (firstOnly)
            break;
    }
    return value;
}

QStringList addressField(GMimeObject* object, const char* name, bool firstOnly = false)
{
    const QByteArray value = rawValue(object, name, firstOnly);
    // A missing or blank field gives an empty list without calling the parser.
    if (value.trimmed().isEmpty())
        return {};
    gmime::Ptr<InternetAddressList> list(internet_address_list_parse(gmime::parserOptions(), value.constData()));
    return addresses(list.get());
}

// The name of a sender given with the empty address ("MAILER DAEMON <>"): it is all there is
// to show of the sender.
QString nameWithEmptyAddress(const QByteArray& value)
{
    const qsizetype bracket = value.indexOf('<');
    // bracket <= 0 rejects both a value with no '<' (-1) and one starting with '<', where no name
    // precedes it; for "MAILER DAEMON <>" the rest is "<>" and the phrase decoded is "MAILER
    // DAEMON".
    if (bracket <= 0 || value.mid(bracket).trimmed() != "<>")
        return {};
    const QByteArray phrase = value.left(bracket).trimmed();
    gmime::Chars name(g_mime_utils_header_decode_phrase(gmime::parserOptions(), phrase.constData()));
    return RemoveControlCharacters(gmime::text(name.get())).trimmed();
}

QStringList messageIds(GMimeObject* object, const char* name)
{
    // Only the first field of the name is read; ids that are empty after cleaning are skipped, and
    // the parsed references are freed before returning.
    const QByteArray value = rawValue(object, name, true);
    QStringList ids;
    GMimeReferences* references = g_mime_references_parse(gmime::parserOptions(), value.constData());
    if (!references)
        return ids;
    for (int i = 0; i < g_mime_references_length(references); ++i) {
        const QString id = RemoveControlCharacters(gmime::text(g_mime_references_get_message_id(references, i)));
        if (!id.isEmpty())
            ids.append(id);
    }
    g_mime_references_free(references);
    return ids;
}

QByteArray messageIdsText(const QStringList& ids)
{
    QStringList bracketed;
    for (const QString& id : ids)
        bracketed.append(QLatin1Char('<') + id + QLatin1Char('>'));
    // The stored ids have no angle brackets, so they are added back: {"a@x", "b@y"} becomes "<a@x>
    // <b@y>".
    return bracketed.join(QLatin1Char(' ')).toUtf8();
}

void addAddresses(InternetAddressList* target, const QStringList& list)
{
    for (const QString& single : list) {
        QString name;
        QString mailbox;
        SplitAddress(single, &name, &mailbox);
        // An entry whose mailbox part is empty is not added; the local reference to each new
        // address is released once the list holds it.
        if (mailbox.isEmpty())
            continue;
        InternetAddress* address = internet_address_mailbox_new(name.isEmpty() ? nullptr : name.toUtf8().constData(),
                                                                mailbox.toUtf8().constData());
        internet_address_list_add(target, address);
        g_object_unref(address);
    }
}

bool isGoverned(const QString& lowerName)
{
    static const QSet<QString> governed = {QStringLiteral("from"),
                                           QStringLiteral("reply-to"),
                                           QStringLiteral("to"),
                                           QStringLiteral("cc"),
                                           QStringLiteral("bcc"),
                                           QStringLiteral("subject"),
                                           QStringLiteral("date"),
                                           QStringLiteral("message-id"),
                                           QStringLiteral("x-priority"),
                                           QStringLiteral("importance"),
                                           QStringLiteral("x-msmail-priority"),
                                           QStringLiteral("mime-version"),
                                           QStringLiteral("in-reply-to"),
                                           QStringLiteral("references")};
    // Every content-* field counts as governed too, so MIME structure fields of headerText are
    // never copied by write.
    return governed.contains(lowerName) || lowerName.startsWith(QStringLiteral("content-"));
}

const char* priorityText(int priority)
{
    // Any value other than 1, 2, 4 or 5 is written as Normal; write asks for text only when the
    // priority is not 3.
    switch (priority) {
    case 1: return "1 (Highest)";
    case 2: return "2 (High)";
    case 4: return "4 (Low)";
    case 5: return "5 (Lowest)";
    default: return "3 (Normal)";
    }
}

} // namespace

QString subjectOf(GMimeMessage* message)
{
    const QByteArray value = rawValue(GMIME_OBJECT(message), "Subject", true);
    gmime::Chars decoded(g_mime_utils_header_decode_text(gmime::parserOptions(), value.constData()));
    return RemoveControlCharacters(gmime::text(decoded.get())).trimmed();
}

int priorityOf(GMimeObject* object)
{
    const QString xPriority = gmime::text(g_mime_object_get_header(object, "X-Priority")).trimmed();
    // Only the first character of X-Priority counts: "2 (High)" gives 2, while "7" or "high" fall
    // through to Importance and then X-MSMail-Priority, the first match winning.
    if (!xPriority.isEmpty() && xPriority.at(0) >= QLatin1Char('1') && xPriority.at(0) <= QLatin1Char('5'))
        return xPriority.at(0).digitValue();
    for (const char* name : {"Importance", "X-MSMail-Priority"}) {
        const QString value = gmime::text(g_mime_object_get_header(object, name)).trimmed().toLower();
        // The value is lowercased first, so "High" gives 1 and "LOW" gives 5; "normal" matches
        // neither and leads on to the next name or to 3.
        if (value.startsWith(QStringLiteral("high")))
            return 1;
        if (value.startsWith(QStringLiteral("low")))
            return 5;
    }
    return 3;
}

MessageHeaderFields read(GMimeMessage* message)
{
    MessageHeaderFields fields;
    GMimeObject* object = GMIME_OBJECT(message);
    // Only the first From field is read and only its first address fills fromName and fromAddress.
    const QStringList from = addressField(object, "From", true);
    if (!from.isEmpty()) {
        SplitAddress(from.first(), &fields.fromName, &fields.fromAddress);
    } else {
        // When no mailbox parses, fromAddress stays empty and only a name given before "<>" is
        // kept.
        fields.fromName = nameWithEmptyAddress(rawValue(object, "From", true));
    }
    // Reply-To is kept as one text, while To, Cc and Bcc stay lists of single addresses.
    fields.replyTo = AddressListText(addressField(object, "Reply-To"));
    fields.to = addressField(object, "To");
    fields.cc = addressField(object, "Cc");
    fields.bcc = addressField(object, "Bcc");
    fields.subject = subjectOf(message);
    fields.priority = priorityOf(object);
    fields.date = gmime::toQDateTime(g_mime_message_get_date(message));
    fields.messageId = RemoveControlCharacters(gmime::text(g_mime_message_get_message_id(message)));
    fields.inReplyTo = messageIds(object, "In-Reply-To");
    fields.references = messageIds(object, "References");
    return fields;
}

QString text(GMimeMessage* message)
{
    gmime::Chars headers(g_mime_object_get_headers(GMIME_OBJECT(message), gmime::formatOptions(false)));
    QString result = UnixLineEnds(gmime::decodeText(QByteArray(headers.get()), nullptr));
    // The trailing line ends are removed, so the text ends with the last field.
    while (result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    return result;
}

void write(GMimeMessage* message, const MessageHeaderFields& fields, const QString& headerText,
           const WriteOptions& options)
{
    GMimeObject* object = GMIME_OBJECT(message);
    // A From name without an address is not written.
    if (!fields.fromAddress.isEmpty())
        addAddresses(g_mime_message_get_from(message), {FormatAddress(fields.fromName, fields.fromAddress)});
    addAddresses(g_mime_message_get_reply_to(message), SplitAddressList(fields.replyTo));
    addAddresses(g_mime_message_get_to(message), fields.to);
    addAddresses(g_mime_message_get_cc(message), fields.cc);
    // With withBcc false the Bcc addresses are left out of the message.
    if (options.withBcc)
        addAddresses(g_mime_message_get_bcc(message), fields.bcc);
    // An empty subject or message id, or an invalid date, leaves that field unwritten.
    if (!fields.subject.isEmpty())
        g_mime_message_set_subject(message, fields.subject.toUtf8().constData(), "utf-8");
    if (fields.date.isValid()) {
        GDateTime* date = gmime::toGDateTime(fields.date);
        g_mime_message_set_date(message, date);
        g_date_time_unref(date);
    }
    if (!fields.messageId.isEmpty())
        g_mime_message_set_message_id(message, fields.messageId.toUtf8().constData());
    if (!fields.inReplyTo.isEmpty())
        g_mime_object_set_header(object, "In-Reply-To", messageIdsText(fields.inReplyTo).constData(), nullptr);
    if (!fields.references.isEmpty())
        g_mime_object_set_header(object, "References", messageIdsText(fields.references).constData(), nullptr);

    // The blank line appended makes the parser see a complete header followed by an empty body,
    // even when headerText has no final line end.
    gmime::Ptr<GMimeMessage> old = gmime::parseMessage(headerText.toUtf8() + "\n\n");
    GMimeHeaderList* oldHeaders = g_mime_object_get_header_list(GMIME_OBJECT(old.get()));
    const int count = g_mime_header_list_get_count(oldHeaders);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(oldHeaders, i);
        const QString name = gmime::text(g_mime_header_get_name(header));
        const QString lower = name.toLower();
        // The X-Mailer of headerText is copied only when options.mailer is empty; otherwise the
        // one appended at the end takes its place.
        if (isGoverned(lower) || (lower == QStringLiteral("x-mailer") && !options.mailer.isEmpty()))
            continue;
        // Fields are appended in their order in headerText, after the governed ones set above,
        // with the utf-8 charset.
        g_mime_object_append_header(object, g_mime_header_get_name(header), g_mime_header_get_value(header), "utf-8");
    }
    // 3 is the default, so a normal priority writes no X-Priority field.
    if (fields.priority != 3)
        g_mime_object_append_header(object, "X-Priority", priorityText(fields.priority), nullptr);
    if (!options.mailer.isEmpty())
        g_mime_object_append_header(object, "X-Mailer", options.mailer.toUtf8().constData(), "utf-8");
}

} // namespace mailheader
