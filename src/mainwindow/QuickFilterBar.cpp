/*
 * Turns the user's typing and the text check box into one signal, Changed, which carries both
 * values on every edit. The progress line and Cancel start hidden; ShowProgress shows them and
 * SearchEnded hides them again, while Cancel only passes the click on as CancelSearch. An event
 * filter on the field takes Escape, and AddKeysTo gives any window the shortcuts that focus the
 * field.
 */
#include "mainwindow/QuickFilterBar.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

QuickFilterBar::QuickFilterBar(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_text(new QCheckBox(QStringLiteral("Message text"), this))
    , m_progress(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("QuickFilterBar"));
    m_field->setObjectName(QStringLiteral("QuickFilterField"));
    m_field->setPlaceholderText(QStringLiteral("Filter by subject, sender or recipient (Ctrl+F)"));
    m_field->setClearButtonEnabled(true);
    // The bar filters the field's own events so that it sees Escape before the field does.
    m_field->installEventFilter(this);
    m_text->setObjectName(QStringLiteral("QuickFilterText"));
    m_text->setToolTip(QStringLiteral("Search the text of the messages too"));
    m_progress->setObjectName(QStringLiteral("QuickFilterProgress"));
    m_cancel->setObjectName(QStringLiteral("QuickFilterCancel"));
    m_progress->hide();
    m_cancel->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(m_field, 1);
    row->addWidget(m_text);
    row->addWidget(m_progress);
    row->addWidget(m_cancel);

    // Both connections send the same pair of values, so ticking the box with an empty field still
    // reports the empty words.
    connect(m_field, &QLineEdit::textChanged, this, [this] { Q_EMIT Changed(Words(), SearchesText()); });
    connect(m_text, &QCheckBox::toggled, this, [this] { Q_EMIT Changed(Words(), SearchesText()); });
    connect(m_cancel, &QPushButton::clicked, this, &QuickFilterBar::CancelSearch);
}

void QuickFilterBar::AddKeysTo(QWidget* window)
{
    auto* find = new QAction(window);
    find->setObjectName(QStringLiteral("QuickFilterKeys"));
    find->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_K)});
    // The shortcuts work anywhere in window, not only while the bar has focus; the action is a
    // child of window and lives as long as it does.
    find->setShortcutContext(Qt::WindowShortcut);
    window->addAction(find);
    connect(find, &QAction::triggered, this, &QuickFilterBar::FocusField);
}

void QuickFilterBar::FocusField()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With the old words selected, the next key typed replaces them.
    m_field->selectAll();
}

QString QuickFilterBar::Words() const
{
    return m_field->text();
}

bool QuickFilterBar::SearchesText() const
{
    return m_text->isChecked();
}

void QuickFilterBar::ShowProgress(int searched, int total)
{
    const QLocale locale;
    // Both counts are formatted by the locale, so large numbers show with its digit grouping.
    m_progress->setText(
        QStringLiteral("Searching message text: %1 of %2").arg(locale.toString(searched), locale.toString(total)));
    m_progress->show();
    m_cancel->show();
}

void QuickFilterBar::SearchEnded()
{
    m_progress->hide();
    m_cancel->hide();
}

bool QuickFilterBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Clearing the field emits textChanged, so Changed with empty words goes out before Left.
        m_field->clear();
        Q_EMIT Left();
        // Returning true means the field never handles this Escape itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
