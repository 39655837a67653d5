/*
 * Shows one message's attachments in a wrapping icon list and runs open, save and delete on the
 * selected ones. Fill numbers the items from 1 and stores each number under FilesAttachedRole.
 * Every command reads that number back through AttachmentNumber and asks the CEmail for the name,
 * path or size. Open shows the virus warning, then either hands the file to the desktop or calls
 * Save with no folder.
 */
#include "attachments/AttachmentListView.h"

#include "attachments/AttachmentAskDialog.h"
#include "attachments/GetAssociatedIcon.h"
#include "common/FileSizeString.h"
#include "common/ProgressWindow.h"
#include "common/UserSettings.h"
#include "platform/gui/Prompter.h"
#include "platform/mail/CEmail.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Either separator counts, so a folder typed with '/' does not get a second one. On Windows
// "C:\Mail" becomes "C:\Mail\", and "/tmp/" stays as it is.
QString withSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QDir::separator();
}

QString fileNameOf(const CEmail& email, int n)
{
    return email.GetAttachmentInfo(n, CEmail::AttachFileName).toString();
}

void reportOpenFailure(const QString& fileName)
{
    Prompter::instance().messageBox(nullptr, QStringLiteral("File Open Error"),
                                    QStringLiteral("Can't open ") + fileName, Prompter::Icon::Error,
                                    Prompter::Buttons::Ok);
}

} // namespace

AttachmentListView::AttachmentListView(QWidget* parent)
    : QListWidget(parent)
{
    // Small icons with the text beside them, in rows that wrap and rearrange with the width.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setIconSize(QSize(16, 16));
    setSpacing(2);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int AttachmentListView::AttachmentNumber(const QListWidgetItem* item)
{
    // An item without data under the role yields 0, which names no attachment because numbering
    // starts at 1.
    return item->data(FilesAttachedRole).toInt();
}

void AttachmentListView::Fill(const CEmail& email)
{
    // clear() deletes the previous items, so item pointers taken before a refill must not be used
    // after it.
    clear();
    const int count = email.AttachmentCount();
    // Attachment numbers run from 1 to count inclusive; a count of 0 leaves the list empty.
    for (int n = 1; n <= count; ++n) {
        const QString fileName = fileNameOf(email, n);
        const QString path = email.GetAttachmentInfo(n, CEmail::AttachPath).toString();
        const QString size = FileSizeString(email.GetAttachmentInfo(n, CEmail::AttachSize), true);
        auto* item = new QListWidgetItem(fileName + QStringLiteral(" (") + size + QStringLiteral(");"));
        // An attachment only in memory has no path yet; its name tells the type as well.
        item->setIcon(GetAssociatedIcon(path.isEmpty() ? fileName : path, false));
        item->setData(FilesAttachedRole, n);
        item->setToolTip(fileName);
        addItem(item);
    }
}

void AttachmentListView::Open(const CEmail& email)
{
    const QList<QListWidgetItem*> selected = GetSelectedArray();
    if (selected.isEmpty())
        return;
    // Only the topmost selected item is opened; the other selected items matter only if the user
    // picks save.
    const int n = AttachmentNumber(selected.first());
    const QString fileName = fileNameOf(email, n);

    AttachmentAskDialog warning(window(), fileName);
    warning.exec();
    const QString choice = warning.cResult();

    if (choice == QLatin1String("O")) {
        const QString path = email.GetAttachmentInfo(n, CEmail::AttachPath).toString();
        // The checks short-circuit: an empty path or a file that no longer exists reports the
        // failure without asking the shell to open anything.
        if (path.isEmpty() || !QFileInfo::exists(path) ||
            !Prompter::instance().shellExecute(QStringLiteral("OPEN"), path))
            reportOpenFailure(fileName);
    } else if (choice == QLatin1String("S")) {
        // The folder passed is empty, so Save asks for one, and it saves every selected item, not
        // only the first.
        Save(email, QString());
    }
}

void AttachmentListView::Save(const CEmail& email, const QString& folder)
{
    const QList<QListWidgetItem*> selected = GetSelectedArray();
    if (selected.isEmpty())
        return;
    QString target = folder;
    if (target.isEmpty()) {
        target = Prompter::instance().folderName(nullptr, QStringLiteral("Choose Save Location"),
                                                 UserInfo.text(SlotDirectory));
        // Cancelling the chooser returns an empty name, and the save ends without a message.
        if (target.isEmpty())
            return;
    }
    target = withSeparator(target);

    QStringList saved;
    QStringList failures;
    {
        const BusyPointer busy;
        // Each attachment takes two steps, one before its write and one after it; with 3 selected,
        // the bar runs to 6.
        ProgressWindow progress(window(), QStringLiteral("Saving Attachments"), QString(), 2 * selected.size());
        progress.AVIResource(QStringLiteral("FileCopyAVI"));
        progress.Show();
        for (const QListWidgetItem* item : selected) {
            const int n = AttachmentNumber(item);
            const QString fileName = fileNameOf(email, n);
            progress.Message(target + fileName);
            progress.StepIt(1);
            // The mail layer makes the sender's name a plain file name inside target and
            // never replaces an existing file.
            const QString written = email.SaveAs(target, fileName, n);
            // An empty result means nothing was written. A failure names the path that was
            // intended; a success shows the path the mail layer actually used.
            if (written.isEmpty())
                failures << QStringLiteral("Can't save ") + target + fileName;
            else
                saved << QStringLiteral("Saved ") + QDir::toNativeSeparators(written);
            progress.StepIt(1);
        }
        progress.EndDialog();
    }
    if (!saved.isEmpty())
        Prompter::instance().messageBox(nullptr, QStringLiteral("Attachments Saved"), saved.join(QLatin1Char('\n')),
                                        Prompter::Icon::Information, Prompter::Buttons::Ok);
    if (!failures.isEmpty())
        Prompter::instance().messageBox(nullptr, QStringLiteral("File Save Error"), failures.join(QLatin1Char('\n')),
                                        Prompter::Icon::Error, Prompter::Buttons::Ok);
}

void AttachmentListView::Delete(CEmail& email)
{
    const QList<QListWidgetItem*> selected = GetSelectedArray();
    if (selected.isEmpty())
        return;
    // One selection asks about "Attachment", two or more about "Attachments".
    const QString text = QStringLiteral("Remove Selected Attachment") +
                         (selected.size() > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" ?");
    if (Prompter::instance().messageBox(nullptr, QStringLiteral("Delete Warning"), text, Prompter::Icon::Information,
                                        Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return;

    // For items 2 and 5, the deletions run 5 then 2, so 5 is removed before the removal of 2 can
    // shift it.
    QList<int> numbers;
    for (const QListWidgetItem* item : selected)
        numbers << AttachmentNumber(item);
    // From the highest number down, so the numbers still to go keep their meaning.
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    // The attachment leaves the message even when its store file cannot be removed; a file
    // left behind in the store is named by no message.
    for (int n : numbers)
        static_cast<void>(email.DeleteAttachment(n));
}

void AttachmentListView::SelectAll()
{
    for (int row = 0; row < count(); ++row)
        item(row)->setSelected(true);
    setFocus();
}

QList<QListWidgetItem*> AttachmentListView::GetSelectedArray() const
{
    QList<QListWidgetItem*> selected;
    // Walking the rows keeps the result in ascending row order, which makes Open's first item the
    // topmost selected one.
    for (int row = 0; row < count(); ++row) {
        if (item(row)->isSelected())
            selected << item(row);
    }
    return selected;
}

int AttachmentListView::GetSelectedCount() const
{
    return static_cast<int>(GetSelectedArray().size());
}
