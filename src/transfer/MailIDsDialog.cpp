#include "transfer/MailIDsDialog.h"

#include "common/Icons.h"

#include "ui_MailIDsDialog.h"

#include <QFont>
#include <QPushButton>
#include <QResizeEvent>

MailIDsDialog::MailIDsDialog(QWidget* owner, const QString& listing)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::MailIDsDialog>())
{
    m_ui->setupUi(this);
    setWindowIcon(AAP_EMAIL_ICON());
    setSizeGripEnabled(true);
    QFont fixed(QStringLiteral("Courier New"), 8);
    fixed.setStyleHint(QFont::TypeWriter);
    m_ui->INFO->setFont(fixed);
    m_ui->INFO->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(m_ui->BTNOK, &QPushButton::clicked, this, &MailIDsDialog::BtnOK);
    resize(250, 300);
    setWindowTitle(QStringLiteral("Mail IDs"));
    SetTextValue(listing);
}

MailIDsDialog::~MailIDsDialog() = default;

QString MailIDsDialog::TextValue() const
{
    return m_ui->INFO->toPlainText();
}

void MailIDsDialog::SetTextValue(const QString& text)
{
    m_ui->INFO->setPlainText(text);
}

void MailIDsDialog::BtnOK()
{
    done(1);
}

void MailIDsDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The text fills the window above the button row; the button keeps to the corner.
    const QSize button = m_ui->BTNOK->size();
    const int row = button.height() + 12;
    m_ui->INFO->setGeometry(0, 0, width(), qMax(0, height() - row));
    m_ui->BTNOK->move(width() - button.width() - 26, height() - row + 6);
}
