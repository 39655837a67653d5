// EmailStore: saving messages as files.
#include "store/EmailStore.h"

#include "common/CommandRefusals.h"
#include "common/UserSettings.h"
#include "platform/gui/Prompter.h"
#include "store/HeaderAsReceived.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kWarningCaption = QStringLiteral("FILE EXISTENCE WARNING");

// QSaveFile writes into a temporary file and puts it in place of fileName only on commit, so a
// failed open, a short write or a failed commit leaves any existing file as it was.
bool writeWhole(const QString& fileName, const QByteArray& content)
{
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// A save that did not reach the disk is never taken for a saved file.
void reportNotWritten(QWidget* owner, const QString& fileName)
{
    Prompter::instance().messageBox(owner, kWarningCaption,
                                    QStringLiteral("The file %1 could not be written.").arg(fileName),
                                    Prompter::Icon::Error, Prompter::Buttons::Ok);
}

// The dialog's starting name: the pattern "*.eml" inside the folder that the setting SlotDirectory
// names, or the bare pattern when that setting is empty.
QString initialPath()
{
    const QString folder = UserInfo.text(SlotDirectory);
    return folder.isEmpty() ? QStringLiteral("*.eml") : QDir(folder).filePath(QStringLiteral("*.eml"));
}

} // namespace

void EmailStore::FileSaveAs(QWidget* owner, const CEmail* message)
{
    using namespace EmailField;
    Prompter& prompter = Prompter::instance();
    // The dialogs let other code run: the record is found again by its identity after them.
    MessageRef chosen = message ? MessageRef() : CurrentMessage();
    // The filter the user picks does not decide the format; the extension of the returned name
    // does, below.
    const QString fileName =
        prompter.saveFileName(owner, QString(), initialPath(),
                              {QStringLiteral("Email plain text (*.txt)"), QStringLiteral("Email html text (*.htm)"),
                               QStringLiteral("Email file (*.eml)")});
    if (fileName.isEmpty())
        return;
    if (QFileInfo::exists(fileName) &&
        prompter.messageBox(owner, kWarningCaption, QStringLiteral("Do you wish to replace the existing file ?"),
                            Prompter::Icon::Information, Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return;
    // A message given by the caller needs no lookup; the current record is sought again only when
    // message is null.
    if (!message && !GoToMessage(chosen)) {
        ReportMessageGone();
        return;
    }

    // The last four characters, lowercased: "Notes.EML" gives ".eml". A name with any other
    // extension leaves content empty and ends in the empty-content box.
    const QString extension = fileName.right(4).toLower();
    if (extension == QStringLiteral(".eml")) {
        const BusyPointer busy;
        // This is a copy, so the caller's message keeps its header; the trace line is removed from
        // the copy only.
        CEmail whole = message ? *message : GetEMail();
        whole.SetMailHeader(HeaderAsReceived(whole.MailHeader()));
        if (!SendMailAsFile(fileName, whole))
            reportNotWritten(owner, fileName);
        return;
    }
    QString content;
    if (extension == QStringLiteral(".txt"))
        content = message ? message->Body() : FieldGet(Body).toString();
    else if (extension == QStringLiteral(".htm"))
        content = message ? message->HTMLText() : FieldGet(BodyHtml).toString();
    if (content.isEmpty()) {
        prompter.messageBox(owner, kWarningCaption, QStringLiteral("Contents is empty, no file save!"),
                            Prompter::Icon::Information, Prompter::Buttons::Ok);
        return;
    }
    const BusyPointer busy;
    if (!writeWhole(fileName, content.toUtf8()))
        reportNotWritten(owner, fileName);
}

void EmailStore::SaveStoredAs(QWidget* owner, MessageRef message)
{
    // A cursor of its own keeps MailIndex and the caller's store where they stand; FileSaveAs
    // without a message then saves this cursor's record.
    EmailStore cursor;
    if (!cursor.GoToMessage(message)) {
        ReportMessageGone();
        return;
    }
    cursor.FileSaveAs(owner);
}

bool EmailStore::SendMailAsFile(const QString& fileName, CEmail& message)
{
    // Any return before commit drops QSaveFile's temporary file, so a failed render or write never
    // replaces an existing file.
    if (!message.StreamStart())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // StreamOut yields the rendered message piece by piece; an empty piece ends it.
    for (QByteArray piece = message.StreamOut(); !piece.isEmpty(); piece = message.StreamOut()) {
        if (file.write(piece) != piece.size())
            return false;
    }
    return file.commit();
}
