#pragma once

#include "common/ViewerDlg.h"
#include "platform/Export.h"

#include <QString>

// The listing of the server's unique message IDs in the text viewer: 250 by 300 pixels,
// caption "Mail IDs", the edit without a text limit.
class ORVEX_EXPORT MailIDsDialog : public ViewerDlg
{
    Q_OBJECT

public:
    MailIDsDialog(QWidget* owner, const QString& listing);
};
