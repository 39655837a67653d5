#include "transfer/UidTrace.h"

#include "platform/mail/CEmail.h"
#include "transfer/AccountKey.h"

namespace {

const QString kField = QStringLiteral("X-UIDL: ");
constexpr int kTagLength = 16;

} // namespace

UidTrace::UidTrace(const AccountKey& account)
    : m_tag(account.Hash().left(kTagLength))
{
}

void UidTrace::Stamp(CEmail& message, const QString& id) const
{
    if (id.isEmpty())
        return;
    message.SetMailHeader(kField + id + QStringLiteral(" (") + m_tag + QStringLiteral(")\n") + message.MailHeader());
}

QString UidTrace::IdIn(const QString& header) const
{
    if (!header.startsWith(kField))
        return {};
    const QString value = header.mid(kField.size(), header.indexOf(QLatin1Char('\n')) - kField.size()).trimmed();
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    if (blank <= 0 || value.mid(blank + 1) != QLatin1Char('(') + m_tag + QLatin1Char(')'))
        return {};
    return value.left(blank);
}
