/*
 * Shows the server's unique-ID listing in a 250 by 300 viewer titled "Mail IDs".
 */
#include "transfer/MailIDsDialog.h"

MailIDsDialog::MailIDsDialog(QWidget* owner, const QString& listing)
    : ViewerDlg(owner, listing)
{
    setObjectName(QStringLiteral("MailIDsDialog"));
    resize(250, 300);
    setWindowTitle(QStringLiteral("Mail IDs"));
    SetTextValue(listing);
}
