/*
 * Writes and checks the X-UIDL trace line. The per-folder secret is read, or made on first use,
 * when a UidTrace is built. Each tag is the first 32 hex digits of an HMAC-SHA256 over the account
 * hash, a line end and the ID. Stamp puts the line before the header text, and IdIn takes a
 * header's first line apart and returns its ID only when the tag recomputes equal. With an empty
 * key, Stamp writes nothing and IdIn returns empty.
 */
#include "transfer/UidTrace.h"

#include "platform/mail/CEmail.h"
#include "transfer/AccountKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringBuilder>
#include <QTemporaryFile>

#include <array>

#include <unistd.h>

namespace {

const QString kField = QStringLiteral("X-UIDL: ");
const QString kKeyFile = QStringLiteral("UIDL-key.bin");
constexpr qsizetype kKeyBytes = 32;
// toHex turns the 32 MAC bytes into 64 digits; the tag keeps the first 32 of them.
constexpr qsizetype kTagLength = 32;

// The secret at path; empty when it is missing, malformed, someone else's, or open to others.
QByteArray readKey(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    // A symlink or a file owned by another user is refused before it is read.
    if (info.isSymLink() || info.ownerId() != ::getuid() || !file.open(QIODevice::ReadOnly))
        return {};
    constexpr QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Reading one byte past kKeyBytes tells a longer file from one of exactly the right size: 33
    // bytes read means the file is refused.
    const QByteArray key = file.read(kKeyBytes + 1);
    return key.size() == kKeyBytes && !(file.permissions() & others) ? key : QByteArray();
}

// Makes the secret at path unless another process has just made it; either way the secret
// that is at path afterwards is read.
QByteArray makeKey(const QString& folder, const QString& path)
{
    // The temporary name lies in the key's folder, because link() needs both names on one file
    // system. QTemporaryFile removes its own name at scope end, while the linked name stays.
    QTemporaryFile file(QDir(folder).filePath(kKeyFile + QStringLiteral(".XXXXXX")));
    std::array<quint32, kKeyBytes / sizeof(quint32)> words;
    // For 32 bytes this is 8 words of 32 bits from the system generator.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray key(reinterpret_cast<const char*>(words.data()), kKeyBytes);
    if (!file.open() || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(key) != kKeyBytes || !file.flush() || ::fsync(file.handle()) != 0)
        return {};
    // link never replaces a secret that is there already.
    static_cast<void>(::link(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()));
    // Reading back instead of returning key gives every process the same secret when two of them
    // race. If neither link worked, readKey finds no file and returns empty.
    return readKey(path);
}

QByteArray accountKey(const QString& folder)
{
    const QString path = QDir(folder).filePath(kKeyFile);
    // An existing key file that is unusable is not replaced: readKey returns empty, and the trace
    // stays without a key.
    return QFileInfo::exists(path) ? readKey(path) : makeKey(folder, path);
}

} // namespace

UidTrace::UidTrace(const QString& folder, const AccountKey& account)
    : m_signedPrefix((account.Hash() + QLatin1Char('\n')).toUtf8())
    , m_key(accountKey(folder))
    , m_mac(QCryptographicHash::Sha256, m_key)
{
}

QString UidTrace::tagOf(const QString& id) const
{
    // reset() keeps the key and drops the data of the previous tag.
    m_mac.reset();
    m_mac.addData(m_signedPrefix);
    m_mac.addData(id.toUtf8());
    return QString::fromLatin1(m_mac.result().toHex().left(kTagLength));
}

void UidTrace::Stamp(CEmail& message, const QString& id) const
{
    if (id.isEmpty() || m_key.isEmpty())
        return;
    // The result is "X-UIDL: <id> (<32 hex digits>)\n", followed by the old header text.
    message.SetMailHeader(kField % id % QLatin1String(" (") % tagOf(id) % QLatin1String(")\n") % message.MailHeader());
}

QString UidTrace::IdIn(const QString& header) const
{
    if (m_key.isEmpty() || !header.startsWith(kField))
        return {};
    // When the header has no '\n', indexOf gives -1, the length is negative, and mid takes the
    // rest of the string. A one-line header therefore still works.
    const QString value = header.mid(kField.size(), header.indexOf(QLatin1Char('\n')) - kField.size()).trimmed();
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    // -1 means no tag follows the ID. Leading blanks are already trimmed, so the ID cannot start
    // at a blank.
    if (blank <= 0)
        return {};
    const QString id = value.left(blank);
    // The rest must be exactly the tag in parentheses. A tag made for another account hash or with
    // another key fails, and so does an old 16-digit unkeyed one.
    return value.mid(blank + 1) == QLatin1Char('(') + tagOf(id) + QLatin1Char(')') ? id : QString();
}
