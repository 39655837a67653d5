/*
 * Builds the text viewer: the template's edit, OK button and grip are laid out in a grid, and the
 * edit gets a fixed-pitch, unwrapped font. An optional character limit is kept in m_textLimit.
 * SetTextValue cuts new text to it, SetTextLimit trims what is already shown, and every later edit
 * is trimmed back through the textChanged connection. MessageSourceDialog is the one subclass
 * here; it sizes the window, sets the caption and limit, and then fills the text.
 */
#include "common/ViewerDlg.h"

#include "ui_ViewerDlg.h"

#include "common/Icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QTextCursor>

#include <algorithm>
#include <limits>

// The extra argument is ignored; subclasses pass their own data but fill the edit themselves.
ViewerDlg::ViewerDlg(QWidget* owner, const QVariant&)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::ViewerDlg>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("ViewerDlg"));
    setWindowTitle(QString());
    setModal(true);
    setSizeGripEnabled(false);

    // The text fills the window; the button and the grip keep to the bottom-right corner.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_ui->INFO, 0, 0);
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(6, 5, 0, 0);
    bottom->addStretch(1);
    bottom->addWidget(m_ui->BTNOK);
    bottom->addSpacing(6);
    bottom->addWidget(m_ui->SIZER, 0, Qt::AlignBottom | Qt::AlignRight);
    grid->addLayout(bottom, 1, 0);
    grid->setRowStretch(0, 1);

    // The style hint and fixed pitch let Qt fall back to another monospace font where the named
    // one is absent.
    QFont fixed(QStringLiteral("Courier New"), 8);
    fixed.setStyleHint(QFont::Monospace);
    fixed.setFixedPitch(true);
    m_ui->INFO->setFont(fixed);
    m_ui->INFO->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_ui->INFO->setFrameShadow(QFrame::Sunken);
    // The button and grip keep at least their template sizes, so the layout cannot squeeze them.
    m_ui->BTNOK->setMinimumSize(m_ui->BTNOK->size());
    m_ui->SIZER->setFixedSize(m_ui->SIZER->size());
    connect(m_ui->BTNOK, &QPushButton::clicked, this, &ViewerDlg::BtnOK);
    // Every change to the text, typed or set, passes through enforceLimit.
    connect(m_ui->INFO, &QPlainTextEdit::textChanged, this, &ViewerDlg::enforceLimit);

    setWindowIcon(AAP_EMAIL_ICON());
}

ViewerDlg::~ViewerDlg() = default;

QString ViewerDlg::TextValue() const
{
    return m_ui->INFO->toPlainText();
}

void ViewerDlg::SetTextValue(const QString& text)
{
    // With a limit of 5, "Subject" is shown as "Subje"; with no limit (0) the text is shown whole.
    m_ui->INFO->setPlainText(m_textLimit > 0 ? text.left(m_textLimit) : text);
}

QVariant ViewerDlg::SetTextLimit(const QVariant& limit)
{
    bool isNumber = false;
    const qlonglong value = limit.toLongLong(&isNumber);
    // A string is refused even when it reads as a number, so "5" changes nothing while the int 5
    // does.
    const bool numeric = limit.typeId() != QMetaType::QString && isNumber;
    if (numeric && value > 0) {
        // Values above INT_MAX are clamped to INT_MAX, the largest limit an int can hold.
        m_textLimit = int(std::min<qlonglong>(value, std::numeric_limits<int>::max()));
        // A limit set after the text is applied to the text already shown.
        enforceLimit();
    }
    return limit;
}

void ViewerDlg::BtnOK()
{
    done(1);
}

void ViewerDlg::enforceLimit()
{
    // characterCount includes the document's final paragraph separator, so one is taken off to get
    // the visible length.
    if (m_textLimit <= 0 || m_ui->INFO->document()->characterCount() - 1 <= m_textLimit)
        return;
    // Blocks textChanged so that setPlainText below does not call this method again.
    const QSignalBlocker blocker(m_ui->INFO);
    QTextCursor cursor = m_ui->INFO->textCursor();
    // The caret keeps its place, but never beyond the cut-off end.
    const int position = std::min(cursor.position(), m_textLimit);
    m_ui->INFO->setPlainText(m_ui->INFO->toPlainText().left(m_textLimit));
    cursor = m_ui->INFO->textCursor();
    cursor.setPosition(position);
    m_ui->INFO->setTextCursor(cursor);
}

// The text also goes to the base as its ignored extra value. The limit is set before the text so
// that SetTextValue cuts it to SourceTextLimit characters.
MessageSourceDialog::MessageSourceDialog(QWidget* owner, const QString& text)
    : ViewerDlg(owner, text)
{
    setObjectName(QStringLiteral("MessageSourceDialog"));
    resize(500, 300);
    setWindowTitle(QStringLiteral("Message Source"));
    SetTextLimit(SourceTextLimit);
    SetTextValue(text);
}
