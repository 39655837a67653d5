#pragma once

#include "platform/Export.h"
#include "platform/mail/CEmail.h"
#include "platform/mail/CInternetSession.h"
#include "platform/mail/ServerEndpoint.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class CStorage;
class MessageSpool;
class PopLogOnOffer;

// A POP3 session (RFC 1939) on one connection. Call order: LogOn; then GetStatus, GetList,
// GetListIDs, GetMailTop, GetMail with Email, DeleteMail as needed; finally Disconnect
// (QUIT, which makes the deletions take effect) and Close. Message numbers are the
// positions of the connection's listing; they stay valid for the whole session.
//
// No count or size the server announces sizes anything: answers are read as they come,
// bounded by the session's Limits. A message beyond Limits().messageInMemory is spooled
// to a temporary file in the store's directory (LogOn first removes the ones a killed
// download left there); one beyond Limits().largestMessage fails on its own (TooLarge)
// while the session goes on with the next.
//
// A server that announces PIPELINING (RFC 2449) in its capabilities at log-on gets the RETR
// commands of a PlanRetrieval ahead of their answers, a window at a time, so that it never
// waits for the client between two messages; any other command goes out behind the RETR
// commands in flight and is answered after them. Answers are always read in the order of
// the commands; those read before GetMail asks for them are kept (spooled like a message
// beyond Limits().messageInMemory, or beyond a megabyte while kept), and each GetMail reports
// the outcome of its own message. A server without PIPELINING gets one command at a time.
// Answers read completely before the connection was lost are still handed to GetMail.
//
// With PIPELINING, GetMail also reads the answer of the next RETR before it parses its own
// message, when that answer has come whole (it never waits for the server for it), so that
// the server goes on sending while the message is parsed and stored. A fault in an answer
// read so (out of step, say) is raised where the answer would have been read without it: by
// the next GetMail that needs the connection, or the next command.
//
// POP3 answers carry no tag, so the session checks what it can to stay in step with the
// server: an answer whose size is far from the size LIST gave for its message (an empty
// answer for a message that is not empty above all), or data from the server when no
// answer is due, means that the answers no longer belong to the commands. Then the session
// keeps no answer more, drops the connection without QUIT (so nothing is deleted on the
// server) and says so (OutOfStep); the next LogOn starts clean.
//
// A line longer than CurlConnection::MaxLine fails its message alone, as a message beyond
// Limits().largestMessage does (TooLarge); the session goes on with the next.
//
// The connection is secured as the endpoint says (see ConnectionSecurity): STARTTLS or
// implicit TLS with the server's certificate always verified, plain text only when the
// endpoint says None. Once the connection is lost, failed or cancelled, every later
// operation fails until the next LogOn; the session never reconnects on its own, so
// message numbers never shift under a running download.
class ORVEX_EXPORT CPop : public CInternetSession
{
public:
    struct ListEntry
    {
        int number = 0;
        qint64 size = 0;
    };
    // The answer to a DELE of SendDelete.
    struct Deletion
    {
        int number = 0;
        bool accepted = false;
    };
    struct IdEntry
    {
        int number = 0;
        QString id; // see IdText
    };

    // The session connects to endpoint (see ResolveServer); retrieved messages are bound to
    // storage.
    explicit CPop(const ServerEndpoint& endpoint, CStorage* storage = nullptr);
    ~CPop() override;

    // Connects and logs on with the mechanism the server's offer allows (see
    // ChoosePopMechanisms): SASL over TLS, else USER/PASS, APOP only when nothing else is
    // offered or the endpoint asks for it. Error kinds: Settings, Network, Timeout, Tls,
    // Insecure, Auth, Protocol, Aborted.
    [[nodiscard]] bool LogOn(const QString& account, const QString& password);
    // Connects and logs on with an OAuth 2.0 access token: SASL OAUTHBEARER when the server
    // offers it, else XOAUTH2; never a password mechanism. A refused token fails with Auth,
    // and TokenRefused is then true; a server that offers neither mechanism fails with Auth
    // too and says so in ErrorText. The token is masked as the password is. Without a token
    // it fails (Auth) at once with causeWithoutToken as its cause.
    [[nodiscard]] bool LogOnWithToken(const QString& account, const QString& accessToken,
                                      const QString& causeWithoutToken = QString());
    // True when the last log-on failed because the server did not take the access token.
    bool TokenRefused() const { return m_tokenRefused; }
    bool IsConnected() const;
    // The log-on mechanism of the last LogOn ("USER/PASS", "APOP", "SASL PLAIN" ...): the
    // one that worked, else the last one tried; empty when none was tried.
    QString LogOnMechanism() const { return m_mechanism; }
    // From the next LogOn on, the server's certificate is accepted when it is exactly this
    // one (DER), as one the user trusted for the endpoint's host and port.
    void SetTrustedCertificate(const QByteArray& der) { m_endpoint.trustedCertificate = der; }

    // STAT; afterwards MailCount and TotalBytes hold the mailbox's status.
    [[nodiscard]] bool GetStatus();
    int MailCount() const { return m_mailCount; }
    qint64 TotalBytes() const { return m_totalBytes; }
    // LIST and UIDL: one entry per line of the server's listing, in its order; empty on
    // failure (see ErrorKind). Nothing checks that numbers or IDs are unique.
    QList<ListEntry> GetList();
    QList<IdEntry> GetListIDs();
    // A unique ID as text that keeps every byte of it: the ID itself when it is printable
    // ASCII (as RFC 1939 has it), else "hex:" and the hex digits of its bytes (so also for an
    // ID that begins with "hex:"). Two different IDs never give the same text.
    static QString IdText(const QByteArray& id);
    // TOP n lines: the header text of message n (LF line ends); empty on failure.
    QString GetMailTop(int n, int lines);
    // RETR n; afterwards Email is the message, bound to the session's store. Error kinds
    // beside those of the connection: TooLarge, LocalFile (the spool file), Protocol (see
    // OutOfStep). An answer read completely before the connection was lost is taken even
    // though the session is no longer connected.
    [[nodiscard]] bool GetMail(int n);
    // The messages GetMail will be asked for next, in this order (sizes as LIST gave them);
    // replaces an earlier plan. Without PIPELINING it changes nothing; a message asked for
    // out of turn is still retrieved.
    void PlanRetrieval(const QList<ListEntry>& messages);
    // True when the server announced PIPELINING at the last log-on.
    bool ServerPipelines() const { return m_pipelining; }
    // True when the connection was dropped because the server's answers were out of step
    // with the commands; until the next LogOn.
    bool OutOfStep() const { return m_outOfStep; }
    // The message of the last successful GetMail; null before. Owned by the session.
    CEmail* Email() const { return m_email.get(); }
    // DELE n (marks message n; QUIT removes it).
    [[nodiscard]] bool DeleteMail(int n);
    // DELE n as well, but a server that pipelines gets it without the session waiting for its
    // answer, which is read behind the answers before it (without PIPELINING it is read at
    // once). False when it could not be sent; TakeDeletion gives its answer.
    [[nodiscard]] bool SendDelete(int n);
    // The next answer to a DELE of SendDelete, in the order they were sent; nothing when none
    // has come yet, unless all: then it reads the answers in flight first. A refusal is the
    // session's failure from then on (Refused), as with DeleteMail. A DELE whose answer never
    // came because the connection ended is not accepted, and the failure that ended it stands.
    std::optional<Deletion> TakeDeletion(bool all);
    // QUIT and drop the connection; false when the server refused QUIT (then it has
    // removed no message).
    [[nodiscard]] bool Disconnect();
    // Drops whatever is left of the connection without QUIT.
    void Close();

protected:
    // Notes PIPELINING among the capabilities the server lists while logging on.
    void exchangeLine(const QByteArray& line) override;

private:
    enum class Answer { Complete, TooLong, LineTooLong, NotKept, Lost };
    // A command whose answer has not been read: RETR, or DELE of SendDelete.
    struct Pending
    {
        ListEntry entry;
        bool deletion = false;
    };
    using LineSink = std::function<bool(const QByteArray&)>;
    // The answer to one RETR: its status line and either the message or why it is not kept.
    struct Retrieval
    {
        QByteArray status;
        std::unique_ptr<MessageSpool> spool;
        MailErrorKind failure = MailErrorKind::None; // Refused, TooLarge or LocalFile
        bool lineTooLong = false;                    // TooLarge for one line, not the whole
        QString spoolError;
    };

    [[nodiscard]] bool logOn(const QString& account, const QString& password, const QString& token);
    void startLogOn(const QString& secret);
    bool loggedOn();
    bool command(const QString& name, const QByteArray& line, QByteArray* status);
    [[nodiscard]] Answer readAnswer(qint64 limit, const LineSink& keep, int* curlCode, bool midLine = false);
    [[nodiscard]] bool listing(const QString& name, const QByteArray& line, QByteArray* data);
    void logListing(const QByteArray& command, const QByteArray& data);
    [[nodiscard]] bool takeMessage(const QString& name, MessageSpool& spool);
    [[nodiscard]] bool retrieve(int n, Retrieval* retrieval);
    [[nodiscard]] bool sendRetrievals(int n);
    [[nodiscard]] bool readRetrieval(const ListEntry& entry, qint64 inMemory, Retrieval* retrieval);
    [[nodiscard]] bool takeRetrieval(const QString& what, Retrieval& retrieval);
    QString failureText(const QString& what, const Retrieval& retrieval) const;
    [[nodiscard]] bool readAnswersInFlight();
    [[nodiscard]] bool readDeletion(int n);
    void keepAnswer(int number, Retrieval&& retrieval);
    void forgetAnswers();
    void readNextAhead();
    bool answerAtHand(const Pending& pending);
    [[nodiscard]] bool fault(const std::function<bool()>& raise);
    [[nodiscard]] bool raiseFault();
    bool isInFlight(int n) const;
    void forgetPipeline();
    [[nodiscard]] bool lost(int curlCode, const QString& what);
    [[nodiscard]] bool dropped(MailErrorKind kind, const QString& text);
    [[nodiscard]] bool outOfStep(const QString& what, const QString& detail);
    [[nodiscard]] bool nothingUnasked(const QString& what);
    qint64 plannedSize(int n) const;
    bool checkNumber(int n, const QString& what);
    QString spoolDirectory() const;

    ServerEndpoint m_endpoint;
    CStorage* m_storage;
    bool m_connected = false;
    bool m_pipelining = false;
    bool m_outOfStep = false;
    std::deque<ListEntry> m_plan;                       // planned, RETR not sent yet
    std::deque<Pending> m_inFlight;                     // sent, answer not read yet
    std::deque<std::pair<int, QByteArray>> m_deletions; // DELE answers not taken yet (empty: none came)
    std::map<int, Retrieval> m_readAhead;               // answers read before GetMail asked for them
    std::deque<int> m_readOrder;                        // their numbers in the order the answers came
    bool m_readingAhead = false;                        // GetMail reads the next answer before it is asked for
    std::function<bool()> m_fault;                      // what that answer showed wrong, raised when it is due
    int m_mailCount = 0;
    qint64 m_totalBytes = 0;
    std::unique_ptr<CEmail> m_email;
    std::unique_ptr<PopLogOnOffer> m_offer; // what the server offered at the last log-on
    QStringList m_saslOffered;              // SASL mechanisms of the last capability list
    QString m_mechanism;
    bool m_tokenRefused = false;
};
