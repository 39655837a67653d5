/*
 * Builds the key of a POP3 account from its server text and account name, taking the host that
 * ResolveServer reads from the text, or the trimmed lower-case text when it yields none. Hash and
 * ServerTextHash turn the host or the whole text, each with the account, into hex SHA-1 names.
 */
#include "transfer/AccountKey.h"

#include "platform/mail/ServerEndpoint.h"
#include "settings/UserInfo.h"

#include <QCryptographicHash>

namespace {

QString hexSha1(const QString& first, const QString& second)
{
    // The newline keeps pairs apart that would join alike, such as "ab" with "c" and "a" with
    // "bc".
    const QByteArray key = (first + QLatin1Char('\n') + second).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

} // namespace

AccountKey::AccountKey(const QString& server, const QString& account)
    : m_server(server.trimmed().toLower())
    , m_account(account)
{
    // A server text that names no host keys the account by the text itself.
    const QString host = ResolveServer(MailProtocol::Pop3, server, 0).host;
    m_host = host.isEmpty() ? m_server : host.toLower();
}

AccountKey AccountKey::FromSettings()
{
    return AccountKey(UserInfo.text(SlotPopServer), UserInfo.text(SlotAccount));
}

QString AccountKey::Hash() const
{
    return hexSha1(m_host, m_account);
}

QString AccountKey::ServerTextHash() const
{
    return hexSha1(m_server, m_account);
}
