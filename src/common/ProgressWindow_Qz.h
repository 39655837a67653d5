#pragma once

#include "platform/Export.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {
class ProgressWindow_Qz;
}

// The progress dialog as its template builds it: the message line, the animation, the
// time line, the percentage, the bar and the Cancel button. It has a caption but no
// close box, and it keeps its owner window from input while it is shown. The caption
// starts empty. ProgressWindow adds the counting, timing and cancel logic.
class ORVEX_EXPORT ProgressWindow_Qz : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressWindow_Qz(QWidget* owner = nullptr);
    ~ProgressWindow_Qz() override;

protected:
    QLabel* oDCtxtMessage;
    QLabel* oDCtxtFeedback;
    QLabel* oDCtxtPercent;
    QProgressBar* oDCbarFeedback;
    QPushButton* oCCpshCancel;
    QLabel* oDCAnimation;

private:
    std::unique_ptr<Ui::ProgressWindow_Qz> m_ui;
};
