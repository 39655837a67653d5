/*
 * Drives the virus-warning dialog shown before an attachment is opened, through its named child
 * widgets as a user would. The fixture shows one dialog for a name with trailing spaces. Each test
 * reads or clicks controls found by object name, then checks visibility, QDialog::result and
 * cResult. Together the tests pin the starting state, that Proceed stays disabled until one of the
 * two radio choices is made, that each choice yields its own one-letter result, and that Abort or
 * closing the window leaves the result empty.
 */
#include "TestEnvironment.h"

#include "attachments/AttachmentAskDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

class AttachmentAskDialogTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // The trailing spaces let the first test check that the name label shows the name trimmed
        // to "invoice.pdf".
        m_dialog = std::make_unique<AttachmentAskDialog>(nullptr, QStringLiteral("invoice.pdf   "));
        m_dialog->show();
    }

    void TearDown() override
    {
        // The dialog is destroyed before the base teardown runs.
        m_dialog.reset();
        TestEnvironment::TearDown();
    }

    template <typename T> T* control(const char* name) const
    {
        // Searches all descendants by object name; a miss records a non-fatal failure carrying the
        // name and returns null.
        T* found = m_dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QPushButton* proceed() const { return control<QPushButton>("ProceedButton"); }

    std::unique_ptr<AttachmentAskDialog> m_dialog;
};

TEST_F(AttachmentAskDialogTest, StartsWithTheNameTheWarningAndNoChoice)
{
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Attachment Virus Warning"));
    EXPECT_FALSE(m_dialog->windowIcon().isNull());
    EXPECT_EQ(control<QLabel>("AttachmentName")->text(), QStringLiteral("invoice.pdf"));
    EXPECT_EQ(control<QLabel>("MessageText")->text(),
              QStringLiteral("VIRUS WARNING - You need to be aware that attachments can carrry viruses. Even htm "
                             "pages, Word documents and Excel spreadsheets can contain macros which cause "
                             "implications. If you are in doubt about the origin of this attachment, your best "
                             "course of action is to save the file to disk and scan the saved file for viruses."));
    EXPECT_EQ(control<QGroupBox>("UserChoice")->title(), QStringLiteral("Select what you wish to do:"));
    EXPECT_EQ(control<QRadioButton>("OpenButton")->text(),
              QStringLiteral("Open this attachment - I accept the risk of viruses."));
    EXPECT_EQ(control<QRadioButton>("SaveButton")->text(), QStringLiteral("Save this attachment to another location."));
    EXPECT_FALSE(control<QRadioButton>("OpenButton")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("SaveButton")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("VirusWarning")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("VirusWarning")->isEnabled()) << "every opening is warned about";
    EXPECT_EQ(proceed()->text(), QStringLiteral("&Proceed"));
    EXPECT_EQ(control<QPushButton>("CloseButton")->text(), QStringLiteral("&Abort"));
    EXPECT_FALSE(proceed()->isEnabled());
    // cResult stays empty until Proceed accepts a choice.
    EXPECT_TRUE(m_dialog->cResult().isEmpty());
}

TEST_F(AttachmentAskDialogTest, ProceedWaitsForAChoiceAndStaysEnabled)
{
    // QAbstractButton::click does nothing on a disabled button, so the dialog stays shown with no
    // result.
    proceed()->click();
    EXPECT_TRUE(m_dialog->isVisible()) << "a disabled Proceed does nothing";
    EXPECT_TRUE(m_dialog->cResult().isEmpty());

    control<QRadioButton>("SaveButton")->click();
    EXPECT_TRUE(proceed()->isEnabled());
    // The two radio buttons exclude each other, so picking Open clears Save while Proceed stays
    // enabled.
    control<QRadioButton>("OpenButton")->click();
    EXPECT_TRUE(proceed()->isEnabled());
    EXPECT_FALSE(control<QRadioButton>("SaveButton")->isChecked()) << "one choice at a time";
}

struct ChoiceCase
{
    const char* name;
    const char* radio;
    QString result;
};

// Reuses the dialog fixture and runs once per ChoiceCase.
class AttachmentAskChoiceTest : public AttachmentAskDialogTest, public ::testing::WithParamInterface<ChoiceCase>
{ };

TEST_P(AttachmentAskChoiceTest, ProceedGivesTheValueOfTheChoice)
{
    control<QRadioButton>(GetParam().radio)->click();
    proceed()->click();
    // Proceed with a choice hides and accepts the dialog; Open gives "O" and Save gives "S".
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_dialog->cResult(), GetParam().result);
}

// The lambda makes each case's name the test name suffix, giving
// Cases/AttachmentAskChoiceTest.ProceedGivesTheValueOfTheChoice/Open and /Save.
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentAskChoiceTest,
                         ::testing::Values(ChoiceCase{"Open", "OpenButton", QStringLiteral("O")},
                                           ChoiceCase{"Save", "SaveButton", QStringLiteral("S")}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(AttachmentAskDialogTest, AbortAndClosingGiveNoResult)
{
    control<QRadioButton>("OpenButton")->click();
    // Abort hides the dialog even though Open was already chosen, and that choice never becomes a
    // result.
    control<QPushButton>("CloseButton")->click();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(m_dialog->cResult().isEmpty());

    // A second dialog on the stack checks that closing the window after choosing Save also leaves
    // cResult empty.
    AttachmentAskDialog closed(nullptr, QStringLiteral("a.txt"));
    closed.show();
    closed.findChild<QRadioButton*>(QStringLiteral("SaveButton"))->click();
    closed.close();
    EXPECT_FALSE(closed.isVisible());
    EXPECT_TRUE(closed.cResult().isEmpty());
}

} // namespace
