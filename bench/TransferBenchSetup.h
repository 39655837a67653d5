#pragma once

#include "platform/gui/Prompter.h"
#include "transfer/SessionStatusOwner.h"
#include "transfer/TransferOwner.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class EmailStore;
class MyStorage;

// What the transfer benchmarks share: a prompter that answers Yes and prints every report,
// a main window that counts the bytes the sessions report, and the client set up on a data
// directory with the account given by the options
// (--host --port --user --password --data-dir [--security 0|1|2] [--ca-file PEM]).
class YesPrompter : public Prompter
{
public:
    Answer messageBox(QWidget*, const QString& caption, const QString& text, Icon, Buttons buttons) override;
    void errorBox(QWidget*, const QString& caption, const QString& text) override;
    void textBox(QWidget*, const QString& caption, const QString& text) override;
    QString openFileName(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QStringList openFileNames(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString folderName(QWidget*, const QString&, const QString&) override { return {}; }
    void setBusy(bool) override { }
    bool shellExecute(const QString&, const QString&) override { return false; }
    QIcon fileTypeIcon(const QString&) override { return {}; }
    QString tempPath() override { return {}; }
};

class BenchWindow : public QWidget, public TransferOwner, public SessionStatusOwner
{
    Q_OBJECT

public:
    qint64 bytes = 0;
    bool SessionStatus(const MailStatusReport& report) override;
    QWidget* OwnerWindow() override { return this; }
    void FillListView() override { }
    QString Mailbox() const override;
    void KillTheTimer() override { }
    void SetMyTimer() override { }
};

class TransferBenchSetup
{
public:
    // Prepares everything; empty problem() when the client is ready.
    explicit TransferBenchSetup(const QStringList& args);
    ~TransferBenchSetup();
    QString problem() const { return m_problem; }
    // Records in mailbox.
    qint64 CountIn(const QString& mailbox) const;

    YesPrompter prompter;
    BenchWindow window;

private:
    QString m_problem;
    std::unique_ptr<MyStorage> m_storage;
    std::unique_ptr<EmailStore> m_index;
};

// "NAME messages=N bytes=B seconds=S cpu_s=C msgs_per_s=X peak_rss_mb=Z"
void PrintTransferFigures(const char* name, qint64 messages, qint64 bytes, double seconds, double cpuSeconds);
