#pragma once

// The POP3 log-on (RFC 1939, RFC 2449, RFC 5034) on a connection that libcurl has made and
// secured without logging on: the mechanism is chosen from what the server offers (internal
// to this folder).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CurlConnection;

enum class PopMechanism { SaslPlain, SaslLogin, UserPass, Apop };

// The mechanism's name as the user reads it: "SASL PLAIN", "USER/PASS", "APOP".
QString PopMechanismName(PopMechanism mechanism);

// What the server offers for the log-on, read from the lines of the exchange libcurl runs
// before it (the greeting, then the answers to CAPA, STLS and CAPA again).
class PopLogOnOffer
{
public:
    void take(const QByteArray& line);
    // The greeting's timestamp ("<...>"), empty when it has none.
    QByteArray apopTimestamp() const { return m_timestamp; }
    // True when the server answered CAPA; then user and sasl say what it listed.
    bool capabilitiesKnown() const { return m_capabilitiesKnown; }
    bool user() const { return m_user; }
    bool sasl(const QString& mechanism) const { return m_sasl.contains(mechanism); }
    // What the last capability list offered; a later "+OK" clears it.
    QStringList saslMechanisms() const { return m_sasl; }

private:
    bool m_greeted = false;
    bool m_inCapabilities = false;
    bool m_capabilitiesKnown = false;
    bool m_user = false;
    QByteArray m_timestamp;
    QStringList m_sasl;
};

// How the log-on is tried: the mechanisms in order, each after the one before was refused.
// SASL over TLS comes first, then USER/PASS when the server offers it; APOP only when
// nothing else is offered or apopChosen, followed by one try of USER/PASS when the server
// refuses it and the password may go that way (TLS, or clearTextChosen; never after an
// APOP that the user chose on a connection without TLS). USER/PASS is the last resort of a
// server that offers nothing this client knows.
QList<PopMechanism> ChoosePopMechanisms(const PopLogOnOffer& offer, bool encrypted, bool clearTextChosen,
                                        bool apopChosen);

// Runs the log-on exchange on link. clientLine gets every command line before it is sent (the
// session learns from it what to mask), serverLine every reply line.
class PopLogOn
{
public:
    enum class Result { LoggedOn, Refused, Lost, Unexpected };

    using LineReport = std::function<void(const QByteArray&)>;
    PopLogOn(CurlConnection& link, LineReport clientLine, LineReport serverLine);

    Result run(const QList<PopMechanism>& plan, const QByteArray& timestamp, const QString& user,
               const QString& password);
    // The mechanism of the last try.
    PopMechanism mechanism() const { return m_mechanism; }
    // The libcurl code when the result is Lost.
    int curlCode() const { return m_curlCode; }

private:
    Result tryMechanism(PopMechanism mechanism, const QByteArray& timestamp, const QByteArray& user,
                        const QByteArray& password);
    Result sasl(const QByteArray& name, const QList<QByteArray>& answers);
    Result expectOk(const QByteArray& line);
    static Result outcome(const QByteArray& reply);
    [[nodiscard]] bool exchange(const QByteArray& line, QByteArray* reply);

    CurlConnection& m_link;
    LineReport m_clientLine;
    LineReport m_serverLine;
    PopMechanism m_mechanism = PopMechanism::UserPass;
    int m_curlCode = 0;
};
