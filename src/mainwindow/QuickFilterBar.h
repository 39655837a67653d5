#pragma once

#include "platform/Export.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The quick filter above the message list: the field the user types words into, the
// check box that extends the filter to the text of the messages, and, while that text is
// searched, a progress line with Cancel.
//
// Ctrl+F and Ctrl+K, anywhere in the window the bar is given to (AddKeysTo), put the
// cursor into the field. Escape in the field clears it and gives the keyboard back
// (Left). Every change of the words or of the check box is reported at once (Changed).
class ORVEX_EXPORT QuickFilterBar : public QWidget
{
    Q_OBJECT

public:
    explicit QuickFilterBar(QWidget* parent = nullptr);

    // Makes Ctrl+F and Ctrl+K of window put the cursor into the field.
    void AddKeysTo(QWidget* window);
    void FocusField();

    QString Words() const;
    bool SearchesText() const;
    QLineEdit* Field() const { return m_field; }
    QCheckBox* TextBox() const { return m_text; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* ProgressLine() const { return m_progress; }

public Q_SLOTS:
    // Shows how far the search of the message text is.
    void ShowProgress(int searched, int total);
    // Hides the progress line and Cancel.
    void SearchEnded();

Q_SIGNALS:
    void Changed(const QString& words, bool text);
    void CancelSearch();
    // Escape cleared the field: the keyboard goes back to the list.
    void Left();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QCheckBox* m_text;
    QLabel* m_progress;
    QPushButton* m_cancel;
};
