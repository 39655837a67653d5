#pragma once

#include "platform/Export.h"

#include <QString>

// Names one stored message so that a command can act on it after events have run or the
// table was packed: the record number it had, the table generation that number belongs
// to, and the fields that never change once the message is stored (the day and time it
// was added, its size, sender, first recipient and subject). EmailStore::GoToMessage finds
// the record again and refuses when it is deleted or holds another message, so a command
// that kept a ref never writes to, deletes or sends a message the user did not choose.
// The mailbox service (Mailbox) takes and gives refs; MemoryMailbox makes its own.
class ORVEX_EXPORT MessageRef
{
public:
    MessageRef() = default;

    bool IsNull() const { return m_recNo == 0; }
    // The record number the message had when it was last found.
    qint64 RecNo() const { return m_recNo; }

    friend bool operator==(const MessageRef&, const MessageRef&) = default;

private:
    friend class EmailStore;
    friend class MemoryMailbox;

    qint64 m_recNo = 0;
    quint64 m_generation = 0;
    QString m_fingerprint;
};
