#pragma once

#include "platform/Export.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The folder tree of the main window: a top item ("Mailbox-" and the user's name, code
// "ROOT") over the four mailboxes Deleted, Inbox, Outbox and Sent Items. Each item keeps
// its mailbox code (Qt::UserRole) and its name (Qt::UserRole + 1: "EMAILNAME", "DELETED",
// "INBOX", "OUTBOX", "SENTITEMS").
class ORVEX_EXPORT MailFolders
{
public:
    // Fills tree with the items, closed, for the user named owner.
    static void Build(QTreeWidget& tree, const QString& owner);
    // The caption of the top item for the user named owner.
    static QString TopCaption(const QString& owner);
    // The item of a mailbox code ("ROOT" for the top item); null for another code.
    static QTreeWidgetItem* Item(const QTreeWidget& tree, const QString& code);
    // The mailbox code of an item.
    static QString Code(const QTreeWidgetItem& item);
};
