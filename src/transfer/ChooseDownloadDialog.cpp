#include "transfer/ChooseDownloadDialog.h"

#include "common/Icons.h"
#include "common/ProgressWindow.h"
#include "platform/gui/Prompter.h"
#include "platform/mail/CMessage.h"
#include "settings/ServerSettings.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"
#include "settings/WindowSize.h"
#include "store/EmailStore.h"
#include "store/MailService.h"
#include "transfer/DownloadLock.h"
#include "transfer/MailIDsDialog.h"
#include "transfer/MailTransfer.h"
#include "transfer/MyPop.h"
#include "transfer/PopDownload.h"
#include "transfer/ServerIds.h"

#include "ui_ChooseDownloadDialog.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLocale>
#include <QRadioButton>
#include <QTimer>

namespace {

// Columns of the list, in order: name, caption, width in characters.
struct Column
{
    const char* name;
    const char* caption;
    int width;
};
constexpr Column kColumns[] = {
    {"MailDate", "Date", 10},   {"MailTime", "Time", 6}, {"MailSender", "Sender", 20},
    {"MailSubject", "Subject", 25}, {"MailSize", "Size", 7}, {"MailNum", "Number", 0},
};
constexpr int kMailNum = 5;
constexpr int kMailSize = 4;
constexpr int kImageRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;

const QString kLogOnFailed = QStringLiteral("Failed to log on to a server - TRY AGAIN");
const QString kNotStoredLine = QStringLiteral("Email Download Failure - The message could not be stored\r\n");
const QString kDeleteFailedLine = QStringLiteral("Email Deletion Failure - Could not delete the message from the server\r\n");
const QString kOutOfStepLine =
    QStringLiteral("Email Download Failure - The server's answers did not match the commands: "
                   "nothing more was stored and nothing was deleted on the server\r\n");

const QString kGoneCauseLine = QStringLiteral("The server no longer lists the message.\r\n");

// The line under a failure line: the cause of the session's last failure, if known.
QString CauseLineOf(const CInternetSession& session)
{
    const QString cause = session.ErrorCause();
    return cause.isEmpty() ? QString() : cause + QStringLiteral("\r\n");
}

QString DownloadFailedLines(const CInternetSession& session)
{
    return QStringLiteral("Email Download Failure - ") + MailTransfer::RetrievalFailure(session) +
           QStringLiteral("\r\n");
}

// The line that says a QUIT after deletions was not confirmed, with its cause.
QString QuitFailedLine(const CInternetSession& session)
{
    return QStringLiteral("Email Deletion Failure - ") + MailTransfer::QuitFailedText() + QStringLiteral("\r\n") +
           CauseLineOf(session);
}

int ColumnIndex(const QString& name)
{
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        if (name == QLatin1String(kColumns[i].name))
            return i;
    return -1;
}

} // namespace

ChooseDownloadDialog::ChooseDownloadDialog(QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::ChooseDownloadDialog>())
    , m_owner(owner)
{
    m_ui->setupUi(this);
    m_size = size();
    setWindowIcon(AAP_EMAIL_ICON());
    setSizeGripEnabled(true);
    connect(m_ui->OKButton, &QPushButton::clicked, this, &ChooseDownloadDialog::OKButton);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &ChooseDownloadDialog::CloseButton);
    connect(m_ui->ReprocessHeaders, &QPushButton::clicked, this, &ChooseDownloadDialog::ReprocessHeaders);
    connect(m_ui->SelectAllButton, &QPushButton::clicked, this, &ChooseDownloadDialog::SelectAllButton);
    connect(m_ui->UnSelectAllButton, &QPushButton::clicked, this, &ChooseDownloadDialog::UnSelectAllButton);
    connect(m_ui->InvertSelectionButton, &QPushButton::clicked, this, &ChooseDownloadDialog::InvertSelectionButton);
    connect(m_ui->TestMailIDButton, &QPushButton::clicked, this, &ChooseDownloadDialog::TestMailIDButton);
    connect(m_ui->DeleteButton, &QRadioButton::toggled, this, &ChooseDownloadDialog::ButtonClick);
    connect(m_ui->DownloadButton, &QRadioButton::toggled, this, &ChooseDownloadDialog::ButtonClick);
    connect(m_ui->ListView1, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem* item) { ListViewMouseButtonDown(item); });
    PostInit();
}

ChooseDownloadDialog::~ChooseDownloadDialog() = default;

void ChooseDownloadDialog::PostInit()
{
    QTreeWidget* list = m_ui->ListView1;
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setIconSize(QSize(16, 16));
    QStringList captions;
    for (const Column& column : kColumns)
        captions << QLatin1String(column.caption);
    list->setHeaderLabels(captions);
    // A width unit is one and a half average characters, which fits dates and times.
    const int unit = list->fontMetrics().averageCharWidth() * 3 / 2;
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        list->setColumnWidth(i, kColumns[i].width * unit + (i == 0 ? 24 : 8));
    list->setColumnHidden(kMailNum, true);
    m_ui->DeleteDownloadedMail->setChecked(UserInfo.flag(SlotDeleteDownloads));
    SetSelectionOptions(QStringLiteral("DOWNLOAD"));
}

int ChooseDownloadDialog::Show()
{
    const QSize kept = StoredWindowSize(SettingKey::HeaderInspectionSize);
    resize(kept.isValid() ? kept : m_size);
    const int result = exec();
    // A size that cannot be kept only means the template's size the next time.
    static_cast<void>(StoreWindowSize(SettingKey::HeaderInspectionSize, size()));
    return result;
}

void ChooseDownloadDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, &ChooseDownloadDialog::PostShowDialog);
    }
}


void ChooseDownloadDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_rightAnchored.isEmpty()) {
        for (QWidget* button : {static_cast<QWidget*>(m_ui->OKButton), static_cast<QWidget*>(m_ui->CloseButton),
                                static_cast<QWidget*>(m_ui->ReprocessHeaders)})
            m_rightAnchored.append({button, m_size.width() - button->x()});
        const QRect list = m_ui->ListView1->geometry();
        m_listMargin = QSize(m_size.width() - list.right(), m_size.height() - list.bottom());
    }
    for (const auto& [button, fromRight] : m_rightAnchored)
        button->move(width() - fromRight, button->y());
    QRect list = m_ui->ListView1->geometry();
    list.setRight(width() - m_listMargin.width());
    list.setBottom(height() - m_listMargin.height());
    m_ui->ListView1->setGeometry(list);
}

QString ChooseDownloadDialog::SelectionOptions() const
{
    if (m_ui->DeleteButton->isChecked())
        return QStringLiteral("DELETE");
    if (m_ui->DownloadButton->isChecked())
        return QStringLiteral("DOWNLOAD");
    return QString();
}

void ChooseDownloadDialog::SetSelectionOptions(const QString& value)
{
    if (value == QLatin1String("DELETE")) {
        m_ui->DeleteButton->setChecked(true);
    } else if (value == QLatin1String("DOWNLOAD")) {
        m_ui->DownloadButton->setChecked(true);
    } else {
        for (QRadioButton* button : {m_ui->DeleteButton, m_ui->DownloadButton}) {
            button->setAutoExclusive(false);
            button->setChecked(false);
            button->setAutoExclusive(true);
        }
    }
    ButtonClick();
}

void ChooseDownloadDialog::ButtonClick()
{
    m_ui->DeleteDownloadedMail->setEnabled(SelectionOptions() == QLatin1String("DOWNLOAD"));
}

int ChooseDownloadDialog::ItemCount() const
{
    return m_ui->ListView1->topLevelItemCount();
}

int ChooseDownloadDialog::ItemImage(int row) const
{
    const QTreeWidgetItem* item = m_ui->ListView1->topLevelItem(row);
    return item ? item->data(0, kImageRole).toInt() : 0;
}

QString ChooseDownloadDialog::ItemText(int row, const QString& column) const
{
    const QTreeWidgetItem* item = m_ui->ListView1->topLevelItem(row);
    const int index = ColumnIndex(column);
    return item && index >= 0 ? item->text(index) : QString();
}

void ChooseDownloadDialog::ToggleItem(int row)
{
    ListViewMouseButtonDown(m_ui->ListView1->topLevelItem(row));
}

void ChooseDownloadDialog::SetImage(QTreeWidgetItem* item, int image)
{
    item->setData(0, kImageRole, image);
    item->setIcon(0, image == Ticked ? QIcon(BOXTICK_ICON()) : QIcon(BOX_ICON()));
}

void ChooseDownloadDialog::ListViewMouseButtonDown(QTreeWidgetItem* item)
{
    if (item)
        SetImage(item, item->data(0, kImageRole).toInt() == Unticked ? Ticked : Unticked);
}

void ChooseDownloadDialog::SelectAllButton()
{
    for (int row = 0; row < ItemCount(); ++row)
        SetImage(m_ui->ListView1->topLevelItem(row), Ticked);
}

void ChooseDownloadDialog::UnSelectAllButton()
{
    for (int row = 0; row < ItemCount(); ++row)
        SetImage(m_ui->ListView1->topLevelItem(row), Unticked);
}

void ChooseDownloadDialog::InvertSelectionButton()
{
    for (int row = 0; row < ItemCount(); ++row) {
        QTreeWidgetItem* item = m_ui->ListView1->topLevelItem(row);
        SetImage(item, item->data(0, kImageRole).toInt() == Ticked ? Unticked : Ticked);
    }
}

void ChooseDownloadDialog::CloseButton()
{
    done(0);
}

void ChooseDownloadDialog::AddListViewItem(const CMessage& message, int number, qint64 size, const QString& id)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QLocale().toString(message.MailDate(), QLocale::ShortFormat));
    item->setText(1, message.MailTime());
    item->setText(2, message.From());
    item->setText(3, message.Subject());
    item->setText(kMailSize, QString::number(size));
    item->setText(kMailNum, QString::number(number));
    item->setData(0, kIdRole, id);
    SetImage(item, Unticked);
    m_ui->ListView1->addTopLevelItem(item);
}

void ChooseDownloadDialog::ReprocessHeaders()
{
    m_ui->ListView1->clear();
    QCoreApplication::processEvents();
    PostShowDialog();
}

void ChooseDownloadDialog::PostShowDialog()
{
    ProgressWindow progress(this, QStringLiteral("Downloading Email Headers"), QStringLiteral("Logging on to mail server..."));
    progress.AVIResource(QStringLiteral("WebReceiveAVI"));
    // Each update lets the Cancel button work between two headers.
    progress.AppExec(true);
    progress.Show();
    MyPop pop(m_owner, PopEndpoint());
    // The window counts headers; it keeps the windows alive and gives a Cancel while the
    // session waits for the server.
    pop.Progress(&progress, false);
    QString caption;
    QString text;
    if (!MailTransfer::LogOn(pop)) {
        caption = QStringLiteral("Download Failure");
        text = kLogOnFailed + MailTransfer::CauseLine(pop);
    } else {
        // The listing below says what the server holds; the status adds nothing to it.
        static_cast<void>(pop.GetStatus());
        progress.Message(QStringLiteral("Obtain initial list of headers..."));
        const QList<CPop::ListEntry> list = pop.GetList();
        const ServerIds ids = list.isEmpty() ? ServerIds() : ServerIds(pop.GetListIDs());
        const qsizetype n = list.size();
        progress.Count(n);
        CMessage parser;
        for (qsizetype i = 1; i <= n; ++i) {
            const CPop::ListEntry& entry = list.at(i - 1);
            progress.Message(QStringLiteral("Downloading %1 of %2").arg(i).arg(n));
            const QString header = pop.GetMailTop(entry.number, 1);
            if (!header.isEmpty()) {
                parser.SetMailHeader(header);
                parser.GetHeaderInfo();
                AddListViewItem(parser, int(i), entry.size, ids.IdOf(entry.number));
            }
            progress.StepIt(1);
            if (progress.Cancel()) {
                caption = QStringLiteral("Download In-Complete");
                text = QStringLiteral("User aborted process part way through");
                break;
            }
        }
        // A cancel while the server was listing leaves no list: that is no empty mailbox.
        if (n == 0 && progress.Cancel()) {
            caption = QStringLiteral("Download In-Complete");
            text = QStringLiteral("User aborted process part way through");
        } else if (n == 0) {
            caption = QStringLiteral("Download Complete");
            text = QStringLiteral("There was no mail to collect");
        }
    }
    // Nothing was changed on the server in this session: a failed QUIT loses nothing.
    static_cast<void>(pop.Disconnect());
    pop.Close();
    pop.Progress(nullptr);
    progress.EndDialog();
    if (!text.isEmpty())
        Prompter::instance().textBox(nullptr, caption, text);
}

QList<ChooseDownloadDialog::Pair> ChooseDownloadDialog::TickedPairs() const
{
    QList<Pair> pairs;
    for (int row = 0; row < ItemCount(); ++row) {
        const QTreeWidgetItem* item = m_ui->ListView1->topLevelItem(row);
        if (item->data(0, kImageRole).toInt() == Ticked)
            pairs.append({item->text(kMailNum).toInt(), item->text(kMailSize).toLongLong(),
                          item->data(0, kIdRole).toString(), item->text(ColumnIndex(QStringLiteral("MailSubject")))});
    }
    return pairs;
}

void ChooseDownloadDialog::MapToCurrentNumbers(const ServerIds& ids, QList<Pair>& pairs, QString* errors,
                                               const QString& failureLine)
{
    // An item listed without a unique ID keeps its listed number.
    QList<Pair> current;
    for (Pair pair : pairs) {
        if (!pair.id.isEmpty()) {
            pair.number = ids.NumberOf(pair.id);
            if (pair.number == 0) {
                if (errors)
                    *errors += failureLine + kGoneCauseLine;
                continue;
            }
        }
        current.append(pair);
    }
    pairs = current;
}

void ChooseDownloadDialog::OKButton()
{
    Prompter& prompter = Prompter::instance();
    const QString mode = SelectionOptions();
    if (mode.isEmpty()) {
        prompter.messageBox(nullptr, QStringLiteral("Missing Information"), QStringLiteral("Please select a download mode"),
                            Prompter::Icon::Error, Prompter::Buttons::Ok);
        return;
    }
    const bool download = mode == QLatin1String("DOWNLOAD");
    if (prompter.messageBox(nullptr, QStringLiteral("Process Selections"),
                            download ? QStringLiteral("Download selected headers ?") : QStringLiteral("Delete selected headers ?"),
                            Prompter::Icon::Information, Prompter::Buttons::YesNo)
        != Prompter::Answer::Yes)
        return;
    const QList<Pair> pairs = TickedPairs();
    if (pairs.isEmpty()) {
        prompter.errorBox(nullptr, QStringLiteral("Error"), QStringLiteral("No records to process"));
        return;
    }
    QString errors;
    QString skipped;
    bool loggedOn = false;
    {
        // Held until the session has ended, its QUIT included; the dialog stays open without it.
        const std::unique_ptr<DownloadLock> lock = MailTransfer::LockAccount(m_owner);
        if (!lock)
            return;
        loggedOn = ProcessOnServer(pairs, download, errors, skipped);
    }
    if (!errors.isEmpty())
        prompter.textBox(nullptr, QStringLiteral("Email Process Failure"), errors + skipped);
    else if (!skipped.isEmpty())
        prompter.textBox(nullptr, QStringLiteral("Download Complete"), skipped);
    if (loggedOn)
        done(1);
}

bool ChooseDownloadDialog::ProcessOnServer(QList<Pair> pairs, bool download, QString& errors, QString& skipped)
{
    ProgressWindow progress(this, QStringLiteral("Processing Selected Mail"), QStringLiteral("Logging on to mail server..."));
    progress.AVIResource(QStringLiteral("WebReceiveAVI"));
    progress.Show();
    // The dialog takes no status reports: the session runs without owner.
    MyPop pop(this, PopEndpoint());
    pop.Progress(&progress, false);
    bool mayQuit = true;
    bool deleted = false;
    const bool loggedOn = MailTransfer::LogOn(pop);
    if (!loggedOn) {
        errors = kLogOnFailed + MailTransfer::CauseLine(pop);
    } else {
        // The messages are found by the listing of their IDs, not by the counts of STAT.
        static_cast<void>(pop.GetStatus());
        if (download) {
            PopDownload transfer(pop, MailService(), MailTransfer::AccountLedger());
            MapToCurrentNumbers(transfer.ListIds(), pairs, &errors,
                                QStringLiteral("Email Download Failure - Email no longer available on server\r\n"));
            mayQuit = DownloadSelected(pop, transfer, pairs, progress, errors, skipped, deleted);
        } else {
            MapToCurrentNumbers(ServerIds(pop.GetListIDs()), pairs, &errors, kDeleteFailedLine);
            deleted = DeleteSelected(pairs, progress, errors, false, pop,
                                     [&pop](int number) { return pop.DeleteMail(number); });
        }
    }
    // A QUIT the server does not confirm removes nothing on the server, and what was stored
    // stays stored.
    if (mayQuit && !pop.Disconnect() && deleted)
        errors += QuitFailedLine(pop);
    pop.Close();
    pop.Progress(nullptr);
    progress.EndDialog();
    return loggedOn;
}

bool ChooseDownloadDialog::DownloadSelected(MyPop& pop, PopDownload& transfer, const QList<Pair>& pairs,
                                            ProgressWindow& progress, QString& errors, QString& skipped, bool& deleted)
{
    qint64 total = 0;
    for (const Pair& pair : pairs)
        total += pair.size;
    pop.Progress(&progress);
    progress.Count(total);
    // A ticked message is downloaded, also one downloaded before, unless a record of it is
    // still in the mail store.
    QSet<QString> storedBefore;
    for (const Pair& pair : pairs)
        if (!pair.id.isEmpty() && transfer.IsStored(pair.id))
            storedBefore.insert(pair.id);
    const QSet<QString> stillStored = transfer.StillStored(storedBefore);
    QList<CPop::ListEntry> plan;
    for (const Pair& pair : pairs)
        if (!stillStored.contains(pair.id))
            plan.append({pair.number, pair.size});
    pop.PlanRetrieval(plan);
    // Only what is stored may be deleted on the server afterwards.
    QList<Pair> stored;
    const qsizetype k = pairs.size();
    for (qsizetype j = 1; j <= k; ++j) {
        const Pair& pair = pairs.at(j - 1);
        progress.Message(QStringLiteral("Retrieving %1 of %2").arg(j).arg(k));
        const quint64 position = progress.Position();
        const bool keep = stillStored.contains(pair.id);
        switch (keep ? transfer.Fetch(pair.number, pair.id) : transfer.FetchAgain(pair.number, pair.id)) {
        case PopDownload::Fetched::StoredBefore:
            progress.Position(qint64(position) + pair.size);
            skipped += QStringLiteral("Already in the mail store, not downloaded again: ") + pair.subject +
                       QStringLiteral("\r\n");
            stored.append(pair);
            break;
        case PopDownload::Fetched::NotRetrieved:
            progress.Position(qint64(position) + pair.size);
            errors += DownloadFailedLines(pop);
            break;
        case PopDownload::Fetched::NotStored:
            errors += kNotStoredLine;
            break;
        case PopDownload::Fetched::Stored:
            stored.append(pair);
            break;
        }
        if (progress.Cancel()) {
            errors += QStringLiteral("User aborted Download\r\n");
            break;
        }
        transfer.CheckpointIfDue();
    }
    pop.Progress(nullptr);

    // Nothing is deleted on the server before what was downloaded is safely on disk.
    if (!transfer.Finish()) {
        errors += QStringLiteral("Email Download Failure - The downloaded mail could not be saved to disk\r\n");
        return false;
    }
    // What the session stored before its answers went out of step is not deleted either.
    if (pop.OutOfStep()) {
        errors += kOutOfStepLine;
        return true;
    }
    if (!m_ui->DeleteDownloadedMail->isChecked())
        return true;
    if (pop.IsConnected()) {
        deleted = DeleteSelected(stored, progress, errors, true, pop,
                                 [&transfer](int number) { return transfer.Delete(number); });
        return true;
    }
    // A cancel cut the connection in the middle of a retrieval: the stored messages are
    // deleted on a new one, found by their IDs.
    MyPop again(this, PopEndpoint());
    if (MailTransfer::LogOn(again)) {
        // The messages are found by the listing of their IDs, not by the counts of STAT.
        static_cast<void>(again.GetStatus());
        MapToCurrentNumbers(ServerIds(again.GetListIDs()), stored, nullptr, QString());
    }
    const bool deletedAgain = DeleteSelected(stored, progress, errors, true, again,
                                             [&again](int number) { return again.DeleteMail(number); });
    if (!again.Disconnect() && deletedAgain)
        errors += QuitFailedLine(again);
    again.Close();
    return true;
}

bool ChooseDownloadDialog::DeleteSelected(const QList<Pair>& pairs, ProgressWindow& progress, QString& errors,
                                          bool countDown, const CInternetSession& session,
                                          const std::function<bool(int)>& remove)
{
    bool deleted = false;
    const qsizetype k = pairs.size();
    progress.Count(k);
    for (qsizetype j = k; j >= 1; --j) {
        const qsizetype shown = countDown ? j : k + 1 - j;
        progress.Message(QStringLiteral("Deleting %1 of %2").arg(shown).arg(k));
        if (remove(pairs.at(j - 1).number))
            deleted = true;
        else
            errors += kDeleteFailedLine + CauseLineOf(session);
        progress.StepIt(1);
    }
    return deleted;
}

void ChooseDownloadDialog::TestMailIDButton()
{
    ProgressWindow progress(this, QStringLiteral("Downloading Email IDs"), QStringLiteral("Logging on to mail server..."));
    progress.AVIResource(QStringLiteral("WebReceiveAVI"));
    progress.AppExec(true);
    progress.Show();
    MyPop pop(m_owner, PopEndpoint());
    pop.Progress(&progress, false);
    QString caption;
    QString text;
    QString listing;
    if (!MailTransfer::LogOn(pop)) {
        caption = QStringLiteral("Download Failure");
        text = kLogOnFailed + MailTransfer::CauseLine(pop);
    } else {
        // The listing below says what the server holds; the status adds nothing to it.
        static_cast<void>(pop.GetStatus());
        progress.Message(QStringLiteral("Obtain initial list of IDs"));
        const QList<CPop::IdEntry> ids = pop.GetListIDs();
        progress.Count(ids.size());
        listing = QStringLiteral("Mail-No.  Mail-ID\r\n") + QString(29, QLatin1Char('-')) + QStringLiteral("\r\n");
        for (const CPop::IdEntry& entry : ids) {
            listing += QStringLiteral("%1").arg(entry.number, 4) + QString(6, QLatin1Char(' ')) + entry.id
                + QStringLiteral("\r\n");
            progress.StepIt(1);
        }
        if (ids.isEmpty()) {
            caption = QStringLiteral("Download Complete");
            text = QStringLiteral("There was no mail to review");
        }
    }
    // Nothing was changed on the server in this session: a failed QUIT loses nothing.
    static_cast<void>(pop.Disconnect());
    pop.Close();
    pop.Progress(nullptr);
    progress.EndDialog();
    if (text.isEmpty()) {
        MailIDsDialog viewer(this, listing);
        viewer.exec();
    } else {
        Prompter::instance().textBox(nullptr, caption, text);
    }
}
