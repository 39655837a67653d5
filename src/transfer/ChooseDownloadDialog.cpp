/*
 * Runs the header inspection: once the dialog is first shown, a zero-delay timer starts
 * PostShowDialog, which has ChooseDownloadWork list the server's headers and adds one unticked row
 * each through AddListViewItem. A row keeps its tick state and unique ID in data roles of column 0
 * and its POP3 number in a hidden column. OKButton gathers the ticked rows into Selected entries
 * and hands them to ChooseDownloadWork::Process, closing with result 1 only when they were
 * processed. resizeEvent keeps the buttons and list where the template anchors them.
 */
#include "transfer/ChooseDownloadDialog.h"

#include "common/Icons.h"
#include "platform/gui/Prompter.h"
#include "platform/mail/CMessage.h"
#include "settings/SettingKeys.h"
#include "settings/WindowSize.h"
#include "transfer/MailIDsDialog.h"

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
    {"MailDate", "Date", 10},       {"MailTime", "Time", 6}, {"MailSender", "Sender", 20},
    {"MailSubject", "Subject", 25}, {"MailSize", "Size", 7}, {"MailNum", "Number", 0},
};
// Indexes into kColumns; they must stay in step with the table and with the fixed column indexes
// AddListViewItem writes.
constexpr int kMailNum = 5;
constexpr int kMailSize = 4;
// Both roles are stored on column 0 only, where the toggles, ItemImage and TickedMessages read
// them.
constexpr int kImageRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;

// A linear search by name; -1 for an unknown name, which ItemText turns into an empty text.
int ColumnIndex(const QString& name)
{
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        if (name == QLatin1String(kColumns[i].name))
            return i;
    return -1;
}

} // namespace

ChooseDownloadDialog::ChooseDownloadDialog(QWidget* owner, const PopAccount& account, Mailbox& store)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::ChooseDownloadDialog>())
    , m_work(this, owner, account, store)
{
    m_ui->setupUi(this);
    // Taken before anything resizes the dialog: Show falls back to it and resizeEvent measures the
    // anchors against it.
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
    PostInit(account.deleteOnServer);
}

ChooseDownloadDialog::~ChooseDownloadDialog() = default;

void ChooseDownloadDialog::PostInit(bool deleteOnServer)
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
    // Hidden, the column still holds the POP3 number that TickedMessages reads back.
    list->setColumnHidden(kMailNum, true);
    m_ui->DeleteDownloadedMail->setChecked(deleteOnServer);
    // Download is the default mode; this also sets whether the delete-after box is enabled.
    SetSelectionOptions(QStringLiteral("DOWNLOAD"));
}

int ChooseDownloadDialog::Show()
{
    const QSize kept = StoredWindowSize(SettingKey::HeaderInspectionSize);
    // An invalid size, when none was kept yet, gives the template's size.
    resize(kept.isValid() ? kept : m_size);
    const int result = exec();
    // A size that cannot be kept only means the template's size the next time.
    static_cast<void>(StoreWindowSize(SettingKey::HeaderInspectionSize, size()));
    return result;
}

void ChooseDownloadDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A zero timer lets exec's event loop paint the dialog before the listing blocks on the
    // server; the flag keeps a later show from listing again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, &ChooseDownloadDialog::PostShowDialog);
    }
}

void ChooseDownloadDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Measured once, on the first resize, while the children still stand where the template put
    // them: with a template 600 wide and OK at x 510, OK stays 90 pixels from the right edge.
    if (m_rightAnchored.isEmpty()) {
        for (QWidget* button : {static_cast<QWidget*>(m_ui->OKButton), static_cast<QWidget*>(m_ui->CloseButton),
                                static_cast<QWidget*>(m_ui->ReprocessHeaders)})
            m_rightAnchored.append({button, m_size.width() - button->x()});
        const QRect list = m_ui->ListView1->geometry();
        // right() and bottom() are one less than left plus width, and setRight and setBottom below
        // take the same convention, so the margins come out even.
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
            // An auto-exclusive radio button cannot be unchecked by setChecked(false), so
            // exclusivity is dropped for the uncheck and restored.
            button->setAutoExclusive(false);
            button->setChecked(false);
            button->setAutoExclusive(true);
        }
    }
    // Called directly as well, since setChecked emits no toggled signal when the state does not
    // change.
    ButtonClick();
}

void ChooseDownloadDialog::ButtonClick()
{
    // Delete-after applies only in download mode; otherwise the box is disabled and keeps its
    // tick.
    m_ui->DeleteDownloadedMail->setEnabled(SelectionOptions() == QLatin1String("DOWNLOAD"));
}

int ChooseDownloadDialog::ItemCount() const
{
    return m_ui->ListView1->topLevelItemCount();
}

int ChooseDownloadDialog::ItemImage(int row) const
{
    const QTreeWidgetItem* item = m_ui->ListView1->topLevelItem(row);
    // A row past the end gives 0, which is neither Unticked nor Ticked.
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
    // The tick state lives in the data role; the icon only shows it.
    item->setIcon(0, image == Ticked ? QIcon(BOXTICK_ICON()) : QIcon(BOX_ICON()));
}

void ChooseDownloadDialog::ListViewMouseButtonDown(QTreeWidgetItem* item)
{
    // Any value but Unticked, a missing one read as 0 included, becomes Unticked.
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
        // This tests for Ticked, so a row with no image at all turns Ticked here, unlike under a
        // mouse press.
        SetImage(item, item->data(0, kImageRole).toInt() == Ticked ? Unticked : Ticked);
    }
}

void ChooseDownloadDialog::CloseButton()
{
    // Result 0 means closed without processing; OKButton closes with 1.
    done(0);
}

void ChooseDownloadDialog::AddListViewItem(const CMessage& message, int number, qint64 size, const QString& id)
{
    auto* item = new QTreeWidgetItem;
    // The size is kept as plain byte digits because TickedMessages parses it back with toLongLong.
    item->setText(0, QLocale().toString(message.MailDate(), QLocale::ShortFormat));
    item->setText(1, message.MailTime());
    item->setText(2, message.From());
    item->setText(3, message.Subject());
    item->setText(kMailSize, QString::number(size));
    // number is the 1-based position in the listing at header time; Process maps rows that have an
    // ID to the server's current numbers, so only rows without one rely on it.
    item->setText(kMailNum, QString::number(number));
    item->setData(0, kIdRole, id);
    SetImage(item, Unticked);
    m_ui->ListView1->addTopLevelItem(item);
}

void ChooseDownloadDialog::ReprocessHeaders()
{
    m_ui->ListView1->clear();
    // Lets the emptied list repaint before the listing blocks on the server.
    QCoreApplication::processEvents();
    PostShowDialog();
}

void ChooseDownloadDialog::PostShowDialog()
{
    const ChooseDownloadWork::Report report =
        m_work.ListHeaders([this](const CMessage& header, int number, qint64 size, const QString& id) {
            AddListViewItem(header, number, size, id);
        });
    // An empty caption means the listing ended with headers and no cancel, which needs no report.
    if (!report.caption.isEmpty())
        Prompter::instance().textBox(nullptr, report.caption, report.text);
}

QList<ChooseDownloadWork::Selected> ChooseDownloadDialog::TickedMessages() const
{
    QList<ChooseDownloadWork::Selected> ticked;
    for (int row = 0; row < ItemCount(); ++row) {
        const QTreeWidgetItem* item = m_ui->ListView1->topLevelItem(row);
        if (item->data(0, kImageRole).toInt() == Ticked)
            ticked.append({item->text(kMailNum).toInt(), item->text(kMailSize).toLongLong(),
                           item->data(0, kIdRole).toString(), item->text(ColumnIndex(QStringLiteral("MailSubject")))});
    }
    return ticked;
}

void ChooseDownloadDialog::OKButton()
{
    Prompter& prompter = Prompter::instance();
    const QString mode = SelectionOptions();
    if (mode.isEmpty()) {
        prompter.messageBox(nullptr, QStringLiteral("Missing Information"),
                            QStringLiteral("Please select a download mode"), Prompter::Icon::Error,
                            Prompter::Buttons::Ok);
        return;
    }
    const bool download = mode == QLatin1String("DOWNLOAD");
    if (prompter.messageBox(nullptr, QStringLiteral("Process Selections"),
                            download ? QStringLiteral("Download selected headers ?")
                                     : QStringLiteral("Delete selected headers ?"),
                            Prompter::Icon::Information, Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return;
    const QList<ChooseDownloadWork::Selected> ticked = TickedMessages();
    if (ticked.isEmpty()) {
        prompter.errorBox(nullptr, QStringLiteral("Error"), QStringLiteral("No records to process"));
        return;
    }
    QString errors;
    QString skipped;
    const ChooseDownloadWork::Outcome outcome =
        m_work.Process(ticked, download, m_ui->DeleteDownloadedMail->isChecked(), errors, skipped);
    // When another program downloads for the account, the dialog stays open.
    if (outcome == ChooseDownloadWork::Outcome::Busy)
        return;
    if (!errors.isEmpty())
        prompter.textBox(nullptr, QStringLiteral("Email Process Failure"), errors + skipped);
    else if (!skipped.isEmpty())
        prompter.textBox(nullptr, QStringLiteral("Download Complete"), skipped);
    // After a failed log-on the report is shown and the dialog stays open for another try; only
    // Processed closes it.
    if (outcome == ChooseDownloadWork::Outcome::Processed)
        done(1);
}

void ChooseDownloadDialog::TestMailIDButton()
{
    ChooseDownloadWork::Report report;
    const QString listing = m_work.ListIds(report);
    // An empty listing means a failed log-on or an empty mailbox; ListIds then filled report with
    // the reason.
    if (!listing.isEmpty()) {
        MailIDsDialog viewer(this, listing);
        viewer.exec();
    } else {
        Prompter::instance().textBox(nullptr, report.caption, report.text);
    }
}
