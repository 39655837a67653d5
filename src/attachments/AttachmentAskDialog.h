#pragma once

#include "platform/Export.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class AttachmentAskDialog;
}

// The virus warning that stands before every opening of an attachment. It names the
// attachment and lets the user open it, save it elsewhere instead, or abort. Proceed stays
// disabled until a choice is made. The caller runs it with exec() and then reads cResult.
class ORVEX_EXPORT AttachmentAskDialog : public QDialog
{
    Q_OBJECT

public:
    AttachmentAskDialog(QWidget* owner, const QString& fileName);
    ~AttachmentAskDialog() override;

    // Empty until the user proceeds; then "O" (open the attachment) or "S" (save it to
    // another location). Abort and closing the window leave it empty.
    QString cResult() const { return m_result; }

    // The warning shown under the attachment's name.
    static QString WarningText();

public Q_SLOTS:
    void ProceedButton();
    void CloseButton();

private:
    void PostInit(const QString& fileName);
    void ButtonClick(QObject* control);
    // The value of the chosen radio button: "O", "S", or empty without a choice.
    QString UserChoice() const;

    std::unique_ptr<Ui::AttachmentAskDialog> m_ui;
    QString m_result;
};
