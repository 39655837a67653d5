#pragma once

#include "platform/Export.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class MailIDsDialog;
}

// The listing of the server's unique message IDs, in a resizable text viewer with a
// fixed-pitch font, 250 by 300 pixels, caption "Mail IDs".
class ORVEX_EXPORT MailIDsDialog : public QDialog
{
    Q_OBJECT

public:
    MailIDsDialog(QWidget* owner, const QString& listing);
    ~MailIDsDialog() override;

    QString TextValue() const;
    void SetTextValue(const QString& text);

public Q_SLOTS:
    void BtnOK();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::MailIDsDialog> m_ui;
};
