/*
 * Runs the main window's delete, empty and import commands against the mailbox store. Each delete
 * asks first, then works out through ListSelection what to select while the rows are still listed.
 * It removes the messages, calls refill to reload the list and selects the kept records again.
 * Import adds a file's message and refills the list as well.
 */
#include "mainwindow/MessageCommands.h"

#include "common/CommandRefusals.h"
#include "mainwindow/ListSelection.h"
#include "platform/gui/Prompter.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"
#include "store/Mailbox.h"
#include "store/MyStorage.h"

#include <QFile>
#include <QWidget>

namespace {

const QString DeleteCaption = QStringLiteral("Email Delete");
const QString ImportCaption = QStringLiteral("Import email");

bool AskYesNo(const QString& question, Prompter::Icon icon)
{
    // Every question uses the delete caption and counts as yes only on a Yes answer.
    return Prompter::instance().messageBox(nullptr, DeleteCaption, question, icon, Prompter::Buttons::YesNo) ==
           Prompter::Answer::Yes;
}

// Removes message from box: for good in the Deleted folder, else into it.
MailboxResult RemoveFrom(Mailbox& mailbox, MessageRef& message, const QString& box)
{
    if (box == MailboxCode::Deleted)
        return mailbox.DeleteForGood(message, box);
    return mailbox.MoveTo(message, box, MailboxCode::Deleted);
}

} // namespace

MessageCommands::MessageCommands(QWidget& window, Mailbox& mailbox, ListSelection& selection,
                                 std::function<void()> refill)
    : m_window(window)
    , m_mailbox(mailbox)
    , m_selection(selection)
    , m_refill(std::move(refill))
{
}

void MessageCommands::DeleteSingle(qint64 recNo)
{
    MessageRef message = m_mailbox.At(recNo);
    const std::optional<MessageFacts> facts = m_mailbox.Facts(message);
    if (!facts)
        return;
    // A message is deleted for good only where it already lies in the Deleted folder,
    // whichever folder the list shows.
    const QString box = facts->box;
    if (!AskYesNo(box == MailboxCode::Deleted ? QStringLiteral("Do you want to permanently delete this message")
                                              : QStringLiteral("Move this message to the Deleted Box"),
                  Prompter::Icon::Question))
        return;
    // The box is read again after the answer, so a message that was removed or moved meanwhile is
    // reported instead of being removed from its new place.
    const std::optional<MessageFacts> now = m_mailbox.Facts(message);
    if (!now || now->box != box) {
        ReportMessageGone();
        return;
    }
    // AfterRemoving needs the message still listed, so it runs before the store changes.
    const QList<qint64> keep = m_selection.AfterRemoving({message.RecNo()});
    // A store that refused has said so through the table's error handler.
    if (RemoveFrom(m_mailbox, message, box) == MailboxResult::Failed)
        return;
    m_refill();
    m_selection.Select(keep);
}

void MessageCommands::DeleteSelected(int count, const QString& shownBox)
{
    QList<MessageRef> messages;
    for (const qint64 record : m_selection.SelectedRecNos())
        if (MessageRef message = m_mailbox.At(record); !message.IsNull())
            messages.append(message);
    // The wording follows the box shown and the count passed in, but each message below is removed
    // according to the box it actually lies in.
    const QString question = shownBox == MailboxCode::Deleted
                                 ? QStringLiteral("Permanently delete these %1  messages ?").arg(count)
                                 : QStringLiteral("Move %1 messages to the Deleted Box ?").arg(count);
    if (!AskYesNo(question, Prompter::Icon::Warning)) {
        Prompter::instance().messageBox(nullptr, DeleteCaption, QStringLiteral("Delete action aborted...."),
                                        Prompter::Icon::None, Prompter::Buttons::Ok);
        return;
    }
    QList<qint64> removed;
    for (const MessageRef& message : std::as_const(messages))
        removed.append(message.RecNo());
    const QList<qint64> keep = m_selection.AfterRemoving(removed);
    bool gone = false;
    for (MessageRef& message : messages) {
        const std::optional<MessageFacts> facts = m_mailbox.Facts(message);
        // A message that is already gone is skipped and reported once, after the list is refilled.
        if (!facts) {
            gone = true;
            continue;
        }
        // The first refusal stops the loop. Messages removed before it stay removed, and the list
        // is still refilled.
        if (RemoveFrom(m_mailbox, message, facts->box) == MailboxResult::Failed)
            break;
    }
    m_refill();
    m_selection.Select(keep);
    if (gone)
        ReportMessageGone();
}

bool MessageCommands::EmptyDeleted()
{
    if (!AskYesNo(QStringLiteral("Are you sure you want to clean out all deleted messages"), Prompter::Icon::Question))
        return false;
    const BusyPointer busy;
    // A store that refused has said so through the table's error handler; what was removed
    // stays removed.
    static_cast<void>(m_mailbox.EmptyDeleted());
    // Returns true even when the store refused, and false only when the user says no.
    return true;
}

void MessageCommands::Import()
{
    Prompter& prompter = Prompter::instance();
    const QString fileName =
        prompter.openFileName(&m_window, ImportCaption, UserInfo.text(SlotDirectory),
                              {QStringLiteral("Email text files (*.txt)"), QStringLiteral("Email eml-files (*.eml)")});
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    const QByteArray raw = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // A failed open leaves the file closed, so an open failure and a read error both end in the
    // same message.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        prompter.errorBox(&m_window, ImportCaption, QStringLiteral("Cannot read the file %1").arg(fileName));
        return;
    }
    MessageRef stored;
    {
        // The busy pointer lasts only for the parse and the store, so it is gone before any error
        // box appears.
        const BusyPointer busy;
        CEmail message(raw, MailStorage);
        stored = m_mailbox.AddReceived(message);
    }
    if (stored.IsNull())
        prompter.errorBox(&m_window, ImportCaption, m_mailbox.LastError());
    // The list is refilled even when nothing was stored.
    m_refill();
}
