#pragma once

#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CStorage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// What the progress windows shown during a test said: the caption when it appeared, and
// the message line, bar value and clip file when it went away.
class ProgressWatcher : public QObject
{
public:
    struct Seen
    {
        QString caption;
        QString lastMessage;
        int barValue = 0;
        QString clip;
    };

    ProgressWatcher();
    ~ProgressWatcher() override;
    const QList<Seen>& seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<Seen> m_seen;
};

struct AttachmentFile
{
    QString name;
    QByteArray content;
};

// Messages with attachments, and a message store in the test's data directory.
class AttachmentFixture : public TestEnvironment
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A parsed message whose attachments are only in memory (no stored path).
    CEmail messageWith(const QList<AttachmentFile>& files) const;
    // The same message with its attachments written to the message store.
    CEmail storedMessageWith(const QList<AttachmentFile>& files) const;
    // The sample message whose sender named its attachments "../../escape.txt" and
    // "..\..\windows\win.ini", stored.
    CEmail storedHostileMessage() const;
    // The file names of the message's attachments, in order.
    static QStringList attachmentNames(const CEmail& email);
    // The files of a folder, sorted.
    static QStringList filesIn(const QString& folder);
    // A new folder inside the test's temporary folder.
    QString makeFolder(const QString& relative) const;

    std::unique_ptr<CStorage> m_storage;
};
