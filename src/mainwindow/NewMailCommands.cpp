#include "mainwindow/NewMailCommands.h"

#include "mainwindow/MailtoLink.h"
#include "messagewindows/EmailComposeDialog.h"
#include "settings/UserInfo.h"
#include "store/MailService.h"
#include "store/Mailbox.h"
#include "store/MyStorage.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QVariant>

namespace {

// The text of an HTML body as lines: paragraphs and headings apart by an empty line, list
// items marked with "- ".
QString HtmlAsText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (block.textList()) {
            lines << QStringLiteral("- ") + text;
            continue;
        }
        if (!lines.isEmpty() && !lines.last().isEmpty())
            lines << QString();
        lines << text;
    }
    return lines.join(u'\n').trimmed() + u'\n';
}

} // namespace

NewMailCommands::NewMailCommands(MainWindowCommands* mainWindow)
    : m_mainWindow(mainWindow)
{
}

void NewMailCommands::SetSender(CEmail& email) const
{
    email.SetFromAddress(UserInfo.text(SlotEmailAddress));
    email.SetFromName(UserInfo.text(SlotFullName));
    email.SetReplyTo(UserInfo.text(SlotEmailAddress));
}

CEmail NewMailCommands::NewEmail() const
{
    CEmail email = MailStorage->CreateNewEmail();
    SetSender(email);
    return email;
}

EmailComposeDialog* NewMailCommands::NewMail()
{
    auto* window = new EmailComposeDialog(m_mainWindow.get(), NewEmail());
    window->showMaximized();
    return window;
}

EmailComposeDialog* NewMailCommands::NewOrvexMail(const QStringList& attachments, QObject* callWindow)
{
    auto* window = new EmailComposeDialog(m_mainWindow.get(), NewEmail());
    window->AddOrvexAttachment(attachments);
    window->OCALLWINDOW = callWindow;
    window->showMaximized();
    window->activateWindow();
    return window;
}

EmailComposeDialog* NewMailCommands::NewMailTo(const MailtoLink& link)
{
    CEmail email = NewEmail();
    email.SetDestList(link.To());
    email.SetCCList(link.CC());
    email.SetBCCList(link.BCC());
    email.SetSubject(link.Subject());
    email.SetBody(link.Body());
    auto* window = new EmailComposeDialog(m_mainWindow.get(), email);
    window->showMaximized();
    window->activateWindow();
    return window;
}

EmailComposeDialog* NewMailCommands::MailReply(qint64 recNo)
{
    return CreateNewMailFrom(Reply, recNo);
}

EmailComposeDialog* NewMailCommands::MailReplyAll(qint64 recNo)
{
    return CreateNewMailFrom(ReplyAll, recNo);
}

EmailComposeDialog* NewMailCommands::MailForward(qint64 recNo)
{
    return CreateNewMailFrom(Forward, recNo);
}

EmailComposeDialog* NewMailCommands::MailNewFrom(qint64 recNo)
{
    return CreateNewMailFrom(NewFrom, recNo);
}

EmailComposeDialog* NewMailCommands::CreateNewMailFrom(Mode mode, qint64 recNo)
{
    if (recNo <= 0)
        return nullptr;
    CEmail stored;
    MessageRef message = MailService().At(recNo);
    // A part that cannot be read has been reported and is left empty.
    if (MailService().Read(message, stored) == MailboxResult::Gone)
        return nullptr;
    // A fresh message, so that none of the stored message's own header fields (its
    // Message-ID, Date, Received lines) travel on; it owns copies of the attachments once
    // it is stored. Answers and forwards name the stored message in their thread fields,
    // so that the recipient's client files them with it.
    CEmail email = MailStorage->CreateNewEmail();
    email.SetDestList(stored.DestList());
    email.SetCCList(stored.CCList());
    email.SetPriority(stored.Priority());
    // The compose window edits the plain body: a message with only an HTML body gets the
    // HTML's text there, so the user sees what is being answered or passed on.
    email.SetBody(stored.Body().isEmpty() && !stored.BodyHtml().isEmpty() ? HtmlAsText(stored.BodyHtml())
                                                                          : stored.Body());
    email.SetBodyHtml(stored.BodyHtml());
    email.CloneAttachments(stored);
    if (stored.BodyHtml().isEmpty() && mode != NewFrom)
        email.SetBody(stored.CreateReplyBody(1));

    const QString subject = stored.Subject();
    QString title;
    QString newSubject = subject;
    switch (mode) {
    case Reply:
        title = QStringLiteral(" Reply To: ") + subject;
        newSubject = QStringLiteral("Re: ") + subject;
        email.SetDestList(QStringList{stored.From()});
        email.SetCCList(QStringList());
        email.SetInReplyTo(stored.MessageID());
        email.SetReferences(stored.ReplyReferences());
        break;
    case ReplyAll:
        title = QStringLiteral(" Reply To: ") + subject;
        newSubject = QStringLiteral("Re: ") + subject;
        email.SetInReplyTo(stored.MessageID());
        email.SetReferences(stored.ReplyReferences());
        break;
    case Forward:
        title = QStringLiteral(" Forward: ") + subject;
        newSubject = QStringLiteral("Fwd: ") + subject;
        email.SetDestList(QStringList());
        email.SetCCList(QStringList());
        email.SetReferences(stored.ReplyReferences());
        break;
    case NewFrom: title = QStringLiteral(" New EMail from: ") + subject; break;
    }
    SetSender(email);
    email.SetBCCList(QStringList());
    email.SetSubject(newSubject);

    auto* window = new EmailComposeDialog(m_mainWindow.get(), email);
    window->setWindowTitle(title);
    window->showMaximized();
    return window;
}
