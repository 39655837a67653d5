/*
 * Turns names taken from senders or users into plain file names that cannot leave their folder.
 * `safeName` does the work and is parameterised by a byte limit: 200 bytes for sender names and
 * stored names, 255 for names the user chose. The `Is...` checks accept a name only when
 * `safeName` leaves it unchanged. `UniqueFilePath` builds on the safe form to find a name no
 * existing file takes.
 */
#include "platform/mail/AttachmentNames.h"

#include "platform/mail/MailText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr int kMaxNameBytes = 200;
// The longest name a file system takes: the store reads back any name up to it.
constexpr int kMaxStoredNameBytes = 255;

bool isReservedDeviceName(const QString& name)
{
    // Compiled once and matched case-insensitively, with or without an extension, so "nul.txt" and
    // "Com1" both count as reserved.
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

QString trimBlanksAndDots(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (begin < end && strip(text.at(begin)))
        ++begin;
    while (end > begin && strip(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Cuts the stem so that the whole name fits in maxBytes of UTF-8.
QString limitLength(const QString& name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    // An extension is kept only when the dot is not the first character and the extension, dot
    // included, is at most 16 characters. Example: a 250-byte "xxx…x.pdf" keeps ".pdf" and its
    // stem is cut to 196 bytes, for 200 in all. ".bashrc" has no extension and is cut as a whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    QString stem = name.left(name.size() - extension.size());
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > maxBytes)
        stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    // The cut can leave a trailing blank or dot, so the stem is trimmed again.
    return trimBlanksAndDots(stem) + extension;
}

QString safeName(const QString& senderName, int maxBytes)
{
    QString name = RemoveControlCharacters(senderName);
    // Backslashes become slashes, so the last section is the last path component on every
    // platform. "..\\dir/evil.exe" becomes "evil.exe", and "a/" becomes empty and then
    // "attachment".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    static const QString forbidden = QStringLiteral("<>:\"|?*");
    for (QChar& c : name)
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    name = limitLength(trimBlanksAndDots(name), maxBytes);
    if (name.isEmpty())
        return QStringLiteral("attachment");
    // Checked after trimming and cutting, on the final name: "NUL" becomes "_NUL".
    if (isReservedDeviceName(name))
        name.prepend(QLatin1Char('_'));
    return name;
}

} // namespace

QString SafeAttachmentName(const QString& senderName)
{
    return safeName(senderName, kMaxNameBytes);
}

QString SafeOwnFileName(const QString& name)
{
    return safeName(name, kMaxStoredNameBytes);
}

bool IsSafeAttachmentName(const QString& name)
{
    // A name is safe exactly when the transformation leaves it unchanged.
    return !name.isEmpty() && SafeAttachmentName(name) == name;
}

QString SafeStoredName(const QString& prefix, const QString& senderName)
{
    // The sender name is made safe first, then the prefix is added, and the whole is made safe
    // again. The second pass cuts the combined stem so that the result fits 200 bytes.
    return SafeAttachmentName(prefix + SafeAttachmentName(senderName));
}

bool IsSafeStoredName(const QString& name)
{
    // The 255-byte limit also accepts names written as a prefix in front of a full 200-byte name.
    return !name.isEmpty() && safeName(name, kMaxStoredNameBytes) == name;
}

QString UniqueFilePath(const QString& folder, const QString& name)
{
    // The name is made safe before it is joined to folder, so the path stays inside folder.
    const QString safe = SafeAttachmentName(name);
    const QDir dir(folder);
    QString candidate = dir.filePath(safe);
    if (!QFileInfo::exists(candidate))
        return candidate;
    // "report.pdf" is tried as "report (2).pdf", "report (3).pdf" and so on. A name without a dot,
    // or with only a leading dot, gets the suffix at its end. The loop ends only when a free name
    // is found.
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? safe.left(dot) : safe;
    const QString extension = dot > 0 ? safe.mid(dot) : QString();
    for (int n = 2;; ++n) {
        candidate = dir.filePath(stem + QStringLiteral(" (%1)").arg(n) + extension);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}
