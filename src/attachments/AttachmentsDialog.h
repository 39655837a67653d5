#pragma once

#include "common/CommandMenuTarget.h"
#include "platform/Export.h"
#include "platform/mail/CEmail.h"

#include <QDialog>

#include <memory>

class AttachmentListView;

namespace Ui {
class AttachmentsDialog;
}

// "Save Attachments": lists every attachment of a received message, saves the selected ones
// into the folder typed or chosen under "Save to:", or opens one behind the virus warning.
// It starts with the attachments folder of the settings and stays open across any number
// of saves until Close. The caller runs it with exec().
class ORVEX_EXPORT AttachmentsDialog : public QDialog, public CommandMenuTarget
{
    Q_OBJECT

public:
    AttachmentsDialog(QWidget* owner, const CEmail& email);
    ~AttachmentsDialog() override;

    AttachmentListView* Attachments() const;
    // The list's context menu items: open, save and select all.
    bool RunMenuItem(int id) override;

public Q_SLOTS:
    // Saves the selected attachments into the "Save to:" folder; an empty one makes the
    // list ask for a folder.
    void SaveButton();
    void OpenButton();
    void SelectAllButton();
    void CloseButton();
    // Lets the user choose the "Save to:" folder.
    void SelectDir();
    void ListViewMouseButtonDoubleClick();

private:
    void PostInit(const CEmail& email);

    std::unique_ptr<Ui::AttachmentsDialog> m_ui;
    CEmail m_email;
};
