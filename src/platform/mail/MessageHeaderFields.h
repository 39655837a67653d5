#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The header fields of a message that the client reads and writes, decoded for display.
struct MessageHeaderFields
{
    QString fromName;
    QString fromAddress;
    QString replyTo;
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    int priority = 3;
    QDateTime date;    // invalid when the message has no readable Date
    QString messageId; // without angle brackets
    // The thread the message belongs to: the messages it answers (In-Reply-To) and its
    // ancestors, oldest first (References); message ids without angle brackets.
    QStringList inReplyTo;
    QStringList references;
};
