#pragma once

#include "platform/Export.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QString>

class AccountKey;
class CEmail;

// The trace line that ties a stored message to the server message it is a copy of:
//
//     X-UIDL: <unique ID> (<tag>)
//
// as the first line of the header text the record keeps in E_HEADER. It is written with the
// record, in the same commit, so the mail index itself says which server messages it holds
// whenever the process ends; the UidLedger is caught up from it (see TraceScan).
//
// Only the client can write a line that counts: the tag is an HMAC-SHA256 of the account
// (AccountKey's hash) and the ID, keyed with a secret that the data directory keeps in
// "UIDL-key.bin", readable by the user alone and made on first use. A line that came in
// with a message (a sender's forgery, an imported file, a line of another account or data
// directory) therefore never speaks for this account. Lines written before the tag was
// keyed (16 hex digits of the account's hash, which anyone can compute) count no more.
class ORVEX_EXPORT UidTrace
{
public:
    // The trace of account, keyed with the secret of folder (the data directory). Without a
    // usable secret (it cannot be made or read, or others may read it) no line is written
    // and none counts.
    UidTrace(const QString& folder, const AccountKey& account);
    UidTrace(const UidTrace&) = delete;
    UidTrace& operator=(const UidTrace&) = delete;

    // Puts the trace line for id at the top of message's header text; an empty id (a server
    // without unique IDs) leaves the message as it is.
    void Stamp(CEmail& message, const QString& id) const;
    // The ID the first line of header names for this account; empty when that line is no
    // trace line this client wrote for the account.
    QString IdIn(const QString& header) const;

private:
    QString tagOf(const QString& id) const;

    QByteArray m_signedPrefix; // the account's hash and a line end, before each ID
    QByteArray m_key;
    // Keyed once, reset for each tag (a trace is used on one thread).
    mutable QMessageAuthenticationCode m_mac;
};
