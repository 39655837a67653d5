#pragma once

#include "platform/Export.h"

#include <QDialog>

#include <memory>

namespace Ui {
class EmailConfig;
}

// The account settings dialog. Opening shows the stored values; OK validates the
// attachments folder and the check interval, stores every field, reloads UserInfo and
// re-arms the owner's check timer (the owner's KillTheTimer and SetMyTimer, called by
// name); Cancel stores nothing.
class ORVEX_EXPORT EmailConfig : public QDialog
{
    Q_OBJECT

public:
    explicit EmailConfig(QWidget* owner = nullptr);
    ~EmailConfig() override;

    // Fills the fields with the firm's default account; stores nothing by itself.
    void SetOrvexclientValues(const QString& folder);
    // Enables or greys the SMTP user name and password with their labels.
    void SetSmtpAuthentication(bool enabled = true);

public Q_SLOTS:
    void PBOK();
    void PBCancel();

private:
    void PostInit();
    void ButtonClick(QObject* control);

    std::unique_ptr<Ui::EmailConfig> m_ui;
    QWidget* m_owner;
};
