/*
 * Tests the main window's mailto handling. A mailto link opens exactly one visible compose window,
 * filled from the link's address list and query fields, while text that is not a mailto link opens
 * none. Compose windows are found by scanning the application's top-level widgets. TearDown
 * deletes those still open before the main window fixture is torn down.
 */
#include "MainWindowFixture.h"

#include "attachments/AttachmentListView.h"
#include "mainwindow/EmailWindowMain.h"
#include "messagewindows/EmailComposeDialog.h"
#include "settings/UserInfo.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

class NewMailToTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The compose window opened from a link must use this address for both From and Reply-To.
        UserInfo.set(SlotEmailAddress, QStringLiteral("jane@orvex.example"));
    }

    void TearDown() override
    {
        // Tests leave their compose windows open, so each one is deleted here, before the base
        // fixture's TearDown.
        for (EmailComposeDialog* compose : composeWindows())
            delete compose;
        MainWindowFixture::TearDown();
    }

    static QList<EmailComposeDialog*> composeWindows()
    {
        QList<EmailComposeDialog*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* compose = qobject_cast<EmailComposeDialog*>(widget))
                found << compose;
        return found;
    }
};

TEST_F(NewMailToTest, ALinkOpensAComposeWindowFilledFromIt)
{
    // The recipients are comma-separated in the link's path. Cc, bcc, subject and body are
    // percent-encoded query fields, and the body's CRLF pairs become plain newlines in the editor.
    window().NewMailTo(QStringLiteral("mailto:ann@example.org,bob@example.org?cc=cy@example.org&bcc=dee@example.org"
                                      "&subject=Gr%C3%BC%C3%9Fe&body=Hello%2C%0D%0Asee%20you.%0D%0A"));
    const QList<EmailComposeDialog*> windows = composeWindows();
    ASSERT_EQ(windows.size(), 1);
    EmailComposeDialog* compose = windows.first();
    EXPECT_TRUE(compose->isVisible());
    EXPECT_EQ(compose->windowTitle(), QStringLiteral(" New Email"));
    EXPECT_EQ(compose->TOMLE->toPlainText(), QStringLiteral("ann@example.org, bob@example.org"));
    EXPECT_EQ(compose->CCMLE->toPlainText(), QStringLiteral("cy@example.org"));
    EXPECT_EQ(compose->BCCMLE->toPlainText(), QStringLiteral("dee@example.org"));
    EXPECT_EQ(compose->SUBJECTSLE->text(), QStringLiteral("Grüße"));
    EXPECT_EQ(compose->BODY->toPlainText(), QStringLiteral("Hello,\nsee you.\n"));
    EXPECT_EQ(compose->OEMAIL.FromAddress(), QStringLiteral("jane@orvex.example"));
    EXPECT_EQ(compose->OEMAIL.FromName(), QStringLiteral("Jane Doe"));
    EXPECT_EQ(compose->OEMAIL.ReplyTo(), QStringLiteral("jane@orvex.example"));
}

TEST_F(NewMailToTest, ALinkNeitherAttachesNorSendsNorStores)
{
    const QString secret = tempPath(QStringLiteral("secret.txt"));
    writeTextFile(secret, "not for the link's author");
    // The attach and attachment fields name a real local file, but both are ignored: nothing is
    // attached and only the body field takes effect.
    window().NewMailTo(QStringLiteral("mailto:ann@example.org?attach=%1&attachment=%1&body=hi").arg(secret));
    const QList<EmailComposeDialog*> windows = composeWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first()->OEMAIL.AttachmentCount(), 0);
    EXPECT_EQ(windows.first()->ATTACHMENTS->count(), 0);
    EXPECT_EQ(windows.first()->BODY->toPlainText(), QStringLiteral("hi"));
    // Neither mailbox gained a record and no prompt was shown, so opening the link neither sends
    // nor files the message.
    EXPECT_TRUE(recordsIn(QStringLiteral("BOX02")).isEmpty());
    EXPECT_TRUE(recordsIn(QStringLiteral("BOX04")).isEmpty());
    EXPECT_TRUE(prompter.asked().isEmpty());
}

TEST_F(NewMailToTest, TextThatIsNoLinkOpensNothing)
{
    // "mailto:" appears only inside another URL's path, so the text as a whole is not a mailto
    // link.
    window().NewMailTo(QStringLiteral("https://example.org/mailto:ann@example.org"));
    EXPECT_TRUE(composeWindows().isEmpty());
}

} // namespace
