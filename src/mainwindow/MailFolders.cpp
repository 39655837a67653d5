/*
 * Builds and queries the main window's two-level folder tree. Build clears the tree and adds one
 * top item with four mailbox children, each carrying its mailbox code and its name in item data
 * roles. Item and Code later find items by that code and read it back, so they rely on the layout
 * Build made.
 */
#include "mainwindow/MailFolders.h"

#include "common/Icons.h"
#include "store/EmailStore.h"

#include <QTreeWidget>

namespace {

// Role of the mailbox code that Code and Item read; NameRole holds the name.
constexpr int ValueRole = Qt::UserRole;
constexpr int NameRole = Qt::UserRole + 1;

} // namespace

QString MailFolders::TopCaption(const QString& owner)
{
    return QStringLiteral("Mailbox-") + owner;
}

void MailFolders::Build(QTreeWidget& tree, const QString& owner)
{
    tree.clear();
    const BOOK closed;
    auto* top = new QTreeWidgetItem(&tree, {TopCaption(owner)});
    top->setData(0, ValueRole, MailboxCode::Root);
    top->setData(0, NameRole, QStringLiteral("EMAILNAME"));
    QFont bold = tree.font();
    bold.setBold(true);
    top->setFont(0, bold);
    top->setIcon(0, closed);
    const struct
    {
        const char* name;
        const char* text;
        const QString& code;
    } boxes[] = {
        {"DELETED", "Deleted", MailboxCode::Deleted},
        {"INBOX", "Inbox", MailboxCode::Inbox},
        {"OUTBOX", "Outbox", MailboxCode::Outbox},
        {"SENTITEMS", "Sent Items", MailboxCode::SentItems},
    };
    for (const auto& box : boxes) {
        auto* item = new QTreeWidgetItem(top, {QString::fromLatin1(box.text)});
        item->setData(0, ValueRole, box.code);
        item->setData(0, NameRole, QString::fromLatin1(box.name));
        item->setIcon(0, closed);
    }
}

QTreeWidgetItem* MailFolders::Item(const QTreeWidget& tree, const QString& code)
{
    QTreeWidgetItem* top = tree.topLevelItemCount() > 0 ? tree.topLevelItem(0) : nullptr;
    // The top item answers the root code without a search, and an empty tree gives null for every
    // code.
    if (!top || code == MailboxCode::Root)
        return top;
    for (int i = 0; i < top->childCount(); ++i)
        if (Code(*top->child(i)) == code)
            return top->child(i);
    return nullptr;
}

QString MailFolders::Code(const QTreeWidgetItem& item)
{
    return item.data(0, ValueRole).toString();
}
