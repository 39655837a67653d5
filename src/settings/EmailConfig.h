#pragma once

#include "platform/Export.h"

#include <QDialog>

#include <memory>

namespace Ui {
class EmailConfig;
}
enum class MailProtocol;
class CheckTimerControl;
class ProgressWindow;

// The account settings dialog. Opening shows the stored values; OK validates the
// attachments folder and the check interval, stores every field, reloads UserInfo and
// restarts the check timer it was given; Cancel stores nothing.
//
// The POP3 server is stored as one text, "host" or "host:port"; the dialog shows it split
// into the server name and its Port field. The certificates trusted for a server are
// listed and can be removed at once (they are not settings that OK stores). "Test
// settings" connects to both servers with the values typed, before OK, and shows what it
// found in one plain text window; while it waits for a server the windows keep painting
// and its progress window's Cancel ends it without a report. Its exchanges go to the
// protocol log when the log's check box is ticked (or the run has the log on). "Sign-in…"
// beside each server chooses between its password and OAuth 2.0 (see OAuthDialog), stored
// at once.
class ORVEX_EXPORT EmailConfig : public QDialog
{
    Q_OBJECT

public:
    // checkTimer: restarted once the settings are stored, so that a new check delay counts
    // at once (null: none).
    explicit EmailConfig(QWidget* owner = nullptr, CheckTimerControl* checkTimer = nullptr);
    ~EmailConfig() override;

    // Fills the fields with the firm's default account; stores nothing by itself.
    void SetOrvexclientValues(const QString& folder);
    // Enables or greys the SMTP user name and password with their labels.
    void SetSmtpAuthentication(bool enabled = true);

public Q_SLOTS:
    void PBOK();
    void PBCancel();
    // Chooses the CA file through the file chooser.
    void PBCaFile();
    // Removes the selected trusted certificate.
    void PBRemoveCertificate();
    // The connection report on the values typed.
    void PBTest();

private:
    void PostInit();
    void ButtonClick(QObject* control);
    void FillTrustedCertificates();
    void ShowPopServer(const QString& server);
    QString PopServerText() const;
    QString TestServer(MailProtocol protocol, const QString& server, quint32 port, int securityIndex,
                       const QString& user, const QString& password, const ProgressWindow& progress);

    std::unique_ptr<Ui::EmailConfig> m_ui;
    CheckTimerControl* m_checkTimer;
};
