#pragma once

#include "platform/Export.h"

#include <QDialog>
#include <QVariant>

#include <memory>

namespace Ui {
class ViewerDlg;
}

// A resizable modal dialog that shows a text in a scrolling, fixed-pitch edit (INFO)
// with an OK button (BTNOK) and a size grip (SIZER) in the bottom-right corner. The text
// can be selected and changed in the edit; nothing is written back. Subclasses fill it
// in their own PostInit.
class ORVEX_EXPORT ViewerDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ViewerDlg(QWidget* owner = nullptr, const QVariant& extra = QVariant());
    ~ViewerDlg() override;

    QString TextValue() const;
    void SetTextValue(const QString& text);
    // The edit's character limit; 0 when it has none.
    int TextLimit() const { return m_textLimit; }
    // A value greater than 0 limits the edit to that many characters; any other value is
    // ignored. Returns the value.
    QVariant SetTextLimit(const QVariant& limit);

public Q_SLOTS:
    void BtnOK();

protected:
    Ui::ViewerDlg& ui() const { return *m_ui; }

private:
    void enforceLimit();

    std::unique_ptr<Ui::ViewerDlg> m_ui;
    int m_textLimit = 0;
};

// The header text of a stored message, under the caption "Message Source".
class ORVEX_EXPORT MessageSourceDialog : public ViewerDlg
{
    Q_OBJECT

public:
    static constexpr int SourceTextLimit = 1000000;

    MessageSourceDialog(QWidget* owner, const QString& text);
};
