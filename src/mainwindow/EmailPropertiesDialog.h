#pragma once

#include "platform/Export.h"
#include "platform/mail/CEmail.h"

#include <QDialog>

#include <memory>

class MainWindowCommands;

namespace Ui {
class EmailPropertiesDialog;
}

// "Email Properties": a stored message's subject, sender address, type, mailbox, size,
// priority, sent stamp and received date, read once when the dialog opens, with a button
// that shows the header text stored in the record. The owner is the main window, whose
// shown mailbox names the location; the record number is the message's record in the mail
// index. The dialog reads the message through the mailbox service when it opens.
class ORVEX_EXPORT EmailPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    EmailPropertiesDialog(MainWindowCommands* owner, qint64 recNo);
    ~EmailPropertiesDialog() override;

    const CEmail& Email() const { return m_email; }

public Q_SLOTS:
    void SourceButton();
    void CloseButton();

private:
    void PostInit(const MainWindowCommands* owner, qint64 recNo);

    std::unique_ptr<Ui::EmailPropertiesDialog> m_ui;
    CEmail m_email;
    QString m_header; // as stored, trace line included
};
