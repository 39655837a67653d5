/*
 * Test helpers for the attachment GUI tests: a recorder of progress windows and a fixture that
 * builds multipart messages and a message store under the test's data directory. ProgressWatcher
 * filters every event of the application. For each ProgressWindow it opens a record when the
 * window is shown and fills in the final message, bar value and animation file when the window is
 * hidden. The message builders pass CStorage to each CEmail, so they are meant for use between
 * SetUp and TearDown.
 */
#include "AttachmentFixture.h"

#include "common/ProgressWindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>

ProgressWatcher::ProgressWatcher()
{
    // Installed on the application object, the filter sees events for every object, not just one
    // window.
    qApp->installEventFilter(this);
}

ProgressWatcher::~ProgressWatcher()
{
    qApp->removeEventFilter(this);
}

bool ProgressWatcher::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<ProgressWindow*>(watched);
    if (!window)
        return false;
    if (event->type() == QEvent::Show) {
        // A show starts a new record holding only the caption; the rest is read at the hide, when
        // the window's final state is known.
        m_seen.append({window->windowTitle(), QString(), 0, QString()});
    } else if (event->type() == QEvent::Hide && !m_seen.isEmpty()) {
        // A hide fills the latest record, matching it to the most recent show; a hide with no
        // records is ignored.
        Seen& last = m_seen.last();
        last.lastMessage = window->findChild<QLabel*>(QStringLiteral("txtMessage"))->text();
        last.barValue = window->findChild<QProgressBar*>(QStringLiteral("barFeedback"))->value();
        const QMovie* clip = window->findChild<QLabel*>(QStringLiteral("Animation"))->movie();
        // A window with no movie leaves the clip empty.
        last.clip = clip ? clip->fileName() : QString();
    }
    // Returning false lets every event reach its target unchanged.
    return false;
}

void AttachmentFixture::SetUp()
{
    TestEnvironment::SetUp();
    m_storage = std::make_unique<CStorage>(dataDir() + QStringLiteral("/store"));
}

void AttachmentFixture::TearDown()
{
    m_storage.reset();
    TestEnvironment::TearDown();
}

CEmail AttachmentFixture::messageWith(const QList<AttachmentFile>& files) const
{
    // One text part comes first, so the attachments are the parts after it, numbered from 1 in the
    // order given.
    QByteArray raw = "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: Files\r\n"
                     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n"
                     "--sep\r\nContent-Type: text/plain\r\n\r\nThe files.\r\n";
    for (const AttachmentFile& file : files) {
        // Content is base64-encoded so any bytes survive. The name goes between quotes as UTF-8
        // without escaping.
        raw += "--sep\r\nContent-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"" +
               file.name.toUtf8() + "\"\r\n\r\n" + file.content.toBase64() + "\r\n";
    }
    // The closing boundary ends the multipart body.
    raw += "--sep--\r\n";
    return CEmail(raw, m_storage.get());
}

CEmail AttachmentFixture::storedMessageWith(const QList<AttachmentFile>& files) const
{
    CEmail email = messageWith(files);
    // A failed save is reported with the store's error text, but the message is still returned.
    EXPECT_TRUE(m_storage->SaveAttachments(email, false)) << m_storage->LastError().toStdString();
    return email;
}

CEmail AttachmentFixture::storedHostileMessage() const
{
    // The sample message is read from the source tree named by an environment variable.
    CEmail email(
        readFile(qEnvironmentVariable("ORVEX_SOURCE_DIR") + QStringLiteral("/tests/fixtures/mail/escape-name.eml")),
        m_storage.get());
    EXPECT_TRUE(m_storage->SaveAttachments(email, false)) << m_storage->LastError().toStdString();
    return email;
}

QStringList AttachmentFixture::attachmentNames(const CEmail& email)
{
    QStringList names;
    // Attachment numbers run from 1 to AttachmentCount inclusive.
    for (int n = 1; n <= email.AttachmentCount(); ++n)
        names << email.GetAttachmentInfo(n, CEmail::AttachFileName).toString();
    return names;
}

QStringList AttachmentFixture::filesIn(const QString& folder)
{
    // Lists files only, hidden ones included, sorted by name; subfolders are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString AttachmentFixture::makeFolder(const QString& relative) const
{
    const QString folder = tempPath(relative);
    // mkpath also creates missing parents, e.g. "one/two/target" creates one and one/two as well.
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}
