#pragma once

#include "platform/Export.h"

#include <QString>

class AccountKey;
class CEmail;

// The trace line that ties a stored message to the server message it is a copy of:
//
//     X-UIDL: <unique ID> (<account tag>)
//
// as the first line of the header text the record keeps in E_HEADER. It is written with the
// record, in the same commit, so the mail index itself says which server messages it holds
// whenever the process ends; the UidLedger is caught up from it (see TraceScan). The tag
// (16 hex digits of the AccountKey's hash) keeps a line that came in with a message from
// elsewhere, an imported file saved by another account, from speaking for this account.
class ORVEX_EXPORT UidTrace
{
public:
    explicit UidTrace(const AccountKey& account);

    // Puts the trace line for id at the top of message's header text; an empty id (a server
    // without unique IDs) leaves the message as it is.
    void Stamp(CEmail& message, const QString& id) const;
    // The ID the first line of header names for this account; empty when that line is no
    // trace line, or the trace line of another account.
    QString IdIn(const QString& header) const;

private:
    QString m_tag;
};
