/*
 * Builds the progress dialog from its template, makes it window-modal, and hands its six widgets
 * to the protected pointers that subclasses drive. The caption is then cleared.
 */
#include "common/ProgressWindow_Qz.h"

#include "ui_ProgressWindow_Qz.h"

ProgressWindow_Qz::ProgressWindow_Qz(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ui(std::make_unique<Ui::ProgressWindow_Qz>())
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    oDCtxtMessage = m_ui->txtMessage;
    oDCtxtFeedback = m_ui->txtFeedback;
    oDCtxtPercent = m_ui->txtPercent;
    oDCbarFeedback = m_ui->barFeedback;
    oCCpshCancel = m_ui->pshCancel;
    oDCAnimation = m_ui->Animation;
    setWindowTitle(QString());
}

ProgressWindow_Qz::~ProgressWindow_Qz() = default;
