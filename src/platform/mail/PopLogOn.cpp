/*
 * Reads what the server offers from the lines seen before the log-on, turns that offer into an
 * ordered plan of mechanisms, and runs the plan over the CurlConnection. PopLogOnOffer::take must
 * see every line in order, starting with the greeting. ChoosePopMechanisms reads the finished
 * offer. PopLogOn::run tries each mechanism until one ends in something other than a refusal.
 * Every command passes through exchange, which reports the line before sending it, reports the
 * reply after reading it, and keeps the libcurl code when the connection fails.
 */
#include "platform/mail/PopLogOn.h"

#include "platform/mail/CurlConnection.h"

#include <QCryptographicHash>

namespace {

bool isOk(const QByteArray& reply)
{
    return reply.startsWith("+OK");
}

// A continuation asks for the next SASL answer. "+OK" also starts with '+', so it is excluded.
bool isContinuation(const QByteArray& reply)
{
    return reply.startsWith('+') && !isOk(reply);
}

} // namespace

QString PopMechanismName(PopMechanism mechanism)
{
    switch (mechanism) {
    case PopMechanism::SaslPlain: return QStringLiteral("SASL PLAIN");
    case PopMechanism::SaslLogin: return QStringLiteral("SASL LOGIN");
    case PopMechanism::UserPass: return QStringLiteral("USER/PASS");
    case PopMechanism::Apop: return QStringLiteral("APOP");
    }
    return {};
}

// The first line is the greeting; every "+OK" after it starts an answer whose lines up to
// "." are capabilities, so that the answer to the CAPA after STLS replaces the one before.
void PopLogOnOffer::take(const QByteArray& line)
{
    if (!m_greeted) {
        m_greeted = true;
        // The timestamp is the last "<...>" span of the greeting, brackets included, as APOP
        // hashes it. "+OK ready <1896.697@host>" gives "<1896.697@host>". At least one character
        // must lie between the brackets, and a span that holds a blank or a tab is dropped.
        const qsizetype open = line.lastIndexOf('<');
        const qsizetype close = line.lastIndexOf('>');
        const QByteArray stamp = open >= 0 && close > open + 1 ? line.mid(open, close - open + 1) : QByteArray();
        if (isOk(line) && !stamp.contains(' ') && !stamp.contains('\t'))
            m_timestamp = stamp;
        return;
    }
    if (!m_inCapabilities) {
        // Any -ERR between capability lists marks the capabilities unknown. Other lines that are
        // not +OK leave the state as it is.
        if (line.startsWith("-ERR"))
            m_capabilitiesKnown = false;
        if (!isOk(line))
            return;
        // Each +OK starts a new list and clears what the last one gave, so only the latest list
        // counts.
        m_inCapabilities = true;
        m_capabilitiesKnown = true;
        m_user = false;
        m_sasl.clear();
        return;
    }
    if (line == ".") {
        m_inCapabilities = false;
        return;
    }
    // Words are compared in upper case with the blanks collapsed: "sasl plain  login" records SASL
    // with PLAIN and LOGIN.
    const QList<QByteArray> words = line.simplified().toUpper().split(' ');
    if (words.first() == "USER")
        m_user = true;
    if (words.first() == "SASL")
        for (qsizetype i = 1; i < words.size(); ++i)
            m_sasl.append(QString::fromLatin1(words.at(i)));
}

// Examples: over TLS, with SASL PLAIN offered and APOP not chosen, the plan is SaslPlain alone.
// Without TLS, with USER and SASL PLAIN offered, it is UserPass. With a greeting timestamp and
// apopChosen, on plain text that the user did not choose, it is Apop alone.
QList<PopMechanism> ChoosePopMechanisms(const PopLogOnOffer& offer, bool encrypted, bool clearTextChosen,
                                        bool apopChosen)
{
    const bool timestamp = !offer.apopTimestamp().isEmpty();
    const bool fallBack = encrypted || (clearTextChosen && !apopChosen);
    if (timestamp && apopChosen)
        return fallBack ? QList{PopMechanism::Apop, PopMechanism::UserPass} : QList{PopMechanism::Apop};
    if (encrypted && offer.sasl(QStringLiteral("PLAIN")))
        return {PopMechanism::SaslPlain};
    if (encrypted && offer.sasl(QStringLiteral("LOGIN")))
        return {PopMechanism::SaslLogin};
    if (offer.user())
        return {PopMechanism::UserPass};
    if (offer.sasl(QStringLiteral("PLAIN")))
        return {PopMechanism::SaslPlain};
    if (offer.sasl(QStringLiteral("LOGIN")))
        return {PopMechanism::SaslLogin};
    // The timestamp is used here only when no USER or SASL mechanism this client knows was listed,
    // which covers a server whose CAPA was unknown.
    if (timestamp)
        return fallBack ? QList{PopMechanism::Apop, PopMechanism::UserPass} : QList{PopMechanism::Apop};
    return {PopMechanism::UserPass};
}

PopLogOn::PopLogOn(CurlConnection& link, LineReport clientLine, LineReport serverLine)
    : m_link(link)
    , m_clientLine(std::move(clientLine))
    , m_serverLine(std::move(serverLine))
{
}

// Only a refusal moves the run to the next mechanism. A lost connection or an unexpected reply
// ends the run with that result. An empty plan returns Refused, and m_mechanism then keeps its
// last value.
PopLogOn::Result PopLogOn::run(const QList<PopMechanism>& plan, const QByteArray& timestamp, const QString& user,
                               const QString& password)
{
    Result result = Result::Refused;
    for (const PopMechanism mechanism : plan) {
        m_mechanism = mechanism;
        result = tryMechanism(mechanism, timestamp, user.toUtf8(), password.toUtf8());
        if (result != Result::Refused)
            return result;
    }
    return result;
}

PopLogOn::Result PopLogOn::tryMechanism(PopMechanism mechanism, const QByteArray& timestamp, const QByteArray& user,
                                        const QByteArray& password)
{
    switch (mechanism) {
    // SASL PLAIN sends one answer: an empty authorization identity, NUL, the user, NUL, the
    // password, all in base64. LOGIN answers the two challenges with the user and then the
    // password.
    case PopMechanism::SaslPlain: return sasl("PLAIN", {QByteArray('\0' + user + '\0' + password).toBase64()});
    case PopMechanism::SaslLogin: return sasl("LOGIN", {user.toBase64(), password.toBase64()});
    case PopMechanism::Apop: {
        // APOP sends the lowercase hex MD5 of the timestamp, brackets included, followed by the
        // password.
        const QByteArray digest = QCryptographicHash::hash(timestamp + password, QCryptographicHash::Md5).toHex();
        return expectOk("APOP " + user + ' ' + digest);
    }
    case PopMechanism::UserPass: {
        const Result named = expectOk("USER " + user);
        // PASS goes out only after USER was accepted; any other reply to USER is the result as it
        // stands.
        return named == Result::LoggedOn ? expectOk("PASS " + password) : named;
    }
    }
    return Result::Unexpected;
}

// AUTH with the answers to the server's challenges; a challenge beyond them is cancelled.
PopLogOn::Result PopLogOn::sasl(const QByteArray& name, const QList<QByteArray>& answers)
{
    // Answers go out only while the server asks with a continuation, so a +OK or -ERR that comes
    // early stops the remaining answers. A challenge still open after all answers gets "*", which
    // cancels the exchange; it counts as a refusal whatever the reply to "*" is.
    QByteArray reply;
    if (!exchange("AUTH " + name, &reply))
        return Result::Lost;
    for (const QByteArray& answer : answers) {
        if (!isContinuation(reply))
            break;
        if (!exchange(answer, &reply))
            return Result::Lost;
    }
    if (isContinuation(reply))
        return exchange("*", &reply) ? Result::Refused : Result::Lost;
    return outcome(reply);
}

PopLogOn::Result PopLogOn::expectOk(const QByteArray& line)
{
    QByteArray reply;
    return exchange(line, &reply) ? outcome(reply) : Result::Lost;
}

// A reply that is neither +OK nor -ERR, such as an unexpected continuation, is Unexpected, and
// that stops the plan.
PopLogOn::Result PopLogOn::outcome(const QByteArray& reply)
{
    if (isOk(reply))
        return Result::LoggedOn;
    return reply.startsWith("-ERR") ? Result::Refused : Result::Unexpected;
}

// Sends one line and reads the reply; false when the connection failed.
bool PopLogOn::exchange(const QByteArray& line, QByteArray* reply)
{
    // The line is reported before it is sent, even when sending then fails. The reply is reported
    // only when it was read.
    m_clientLine(line);
    CURLcode code = m_link.send(line + "\r\n");
    if (code == CURLE_OK)
        code = m_link.readLine(reply);
    if (code != CURLE_OK) {
        m_curlCode = code;
        return false;
    }
    m_serverLine(*reply);
    return true;
}
