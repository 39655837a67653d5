#pragma once

#include "platform/table/CdxIndex.h"
#include "platform/table/DbfFormat.h"
#include "platform/table/FileNameAndPath.h"
#include "platform/table/LocalDay.h"
#include "platform/table/MemoFile.h"
#include "platform/table/TableError.h"
#include "platform/table/TableFile.h"
#include "platform/table/TextCodec.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

class DbServer;

// The paths of a table and its companion files.
struct TablePaths
{
    QString table;
    QString memo;  // the .FPT beside the table (whether or not it exists)
    QString index; // the .CDX beside the table

    static TablePaths of(const QString& tablePath);
    // The table file of a FileSpec; ".DBF" is added to a name without extension.
    static QString tableFile(const FileSpec& file);
};

// One table open in this process: the table, memo and index files with their locks and
// caches. Every DbServer on the same file shares it, so that each sees the others'
// changes at once and the process holds exactly one descriptor per file.
//
// Between processes the usual xBase lock bytes apply: the header byte of the table
// around appends, one byte per record around record writes (a new record's from its
// append until its keys are in), the index's lock byte around index changes (shared
// while pages are read), byte 0 of the memo file around memo allocation. Besides,
// every process that has the table open holds a shared lock on a byte past all of
// those (the "in use" byte) and flock() on the three files as long as it is open;
// packing and exclusive use need both alone.
//
// Records that another program appends come into the index in place: that program
// adds their keys itself, or, if it does not or dies first, the next look at the table
// here does, once the record's lock is free.
class SharedTable : public std::enable_shared_from_this<SharedTable>
{
public:
    // Opens the table at path, or joins this process's open instance of it.
    // Throws a TableError naming the file and what is wrong.
    static std::shared_ptr<SharedTable> open(const QString& path, bool shared, bool readOnly);
    SharedTable(const SharedTable&) = delete;
    SharedTable& operator=(const SharedTable&) = delete;
    ~SharedTable();

    QString fileName() const;
    const DbfHeader& header() const { return m_header; }
    const QVector<DbfField>& fields() const { return m_header.fields; }
    const TextCodec& codec() const { return m_codec; }
    bool readOnly() const { return !m_table.writable(); }
    bool hasIndex() const { return m_index.has_value(); }
    CdxIndex& index() { return *m_index; }
    int tagIndex(const QString& name) const { return m_index ? m_index->tagIndex(name) : -1; }
    // Changes whenever the records were renumbered (pack); positions taken before are void.
    quint64 generation() const { return m_generation; }
    // The number now of the record that was recNo in that generation; 0 when the record
    // was packed away since, or when that generation is too many packs ago to follow.
    quint32 renumbered(quint32 recNo, quint64 generation) const;
    // What was found damaged and repaired since the last call (a stale record count, a
    // rebuilt index), for the cursor to report once.
    QStringList takeRepairs() { return std::exchange(m_repairs, {}); }

    // The record count as the table header says it now (read without a system call: it
    // is looked at before every navigation).
    quint32 recordCount() const;
    // Reads a record into buffer (resized to the record length); false past the end.
    bool readRecord(quint32 recNo, QByteArray& buffer) const;
    QByteArray blankRecord() const { return Dbf::blankRecord(m_header); }
    // The text of a memo field of a record (empty when it has none).
    QString memoText(const QByteArray& record, int field) const;
    // Writes the key of tag for record into key (resized to the key length).
    void keyOf(int tag, const QByteArray& record, QByteArray& key) const;

    // Runs a navigation: brings the index cache up to date (repairing an index left
    // half-written by a process that died), then runs read with page reads guarded
    // against concurrent writers, and runs it again when another process changed the
    // index meanwhile, or once more after rebuilding an index whose pages read was
    // found damaged. read must not change anything outside itself before it returns.
    template <class Read> auto navigate(Read read)
    {
        bool rebuilt = false;
        for (int attempt = 0;; ++attempt) {
            refreshIndex();
            if (!m_index)
                return read();
            try {
                GuardedReads guard(*m_index);
                return read();
            } catch (const CdxIndex::StaleCache&) {
                if (attempt >= 20)
                    throw TableError(QStringLiteral("the index %1 keeps changing").arg(m_index->file().name()));
            } catch (const CdxIndex::Damaged& damage) {
                if (rebuilt)
                    throw;
                rebuildDamagedIndex(damage);
                rebuilt = true;
            }
        }
    }

    // A record to write: its number (0 for a new record), its bytes as the cursor has
    // them, which fields the cursor changed, and the new memo texts by field.
    struct Change
    {
        quint32 recNo = 0;
        QByteArray record;
        std::vector<bool> dirty;
        std::map<int, QString> memos;
    };
    // Writes the change: memos first, then the record (merged field by field into the
    // record as it is on disk now, under its lock), then the index entries. On return
    // change.record holds the record as written and the record number is returned.
    quint32 commit(Change& change);
    // Writes the memo texts of new records, which nothing points to until the records are
    // written, and points the records at them; the changes keep no texts.
    void writeMemos(std::span<Change> changes);
    // Writes new records in one go: the memos of all, then the records with one count in
    // the header, then their index entries. Each change's recNo is set once its record is
    // in the table (also when a later step fails).
    void appendAll(std::span<Change> changes);
    void setDeleted(quint32 recNo, bool deleted);
    // Removes the deleted records through new files and a rename; needs the table alone.
    void pack();
    // Forces memo, table and index to the disk, in that order.
    void flushToDisk();

    // Writes the pending changes of every cursor on the table.
    void commitAll();
    void attach(DbServer* cursor);
    void detach(DbServer* cursor);

private:
    // Lock bytes of a table with a structural index, and the "in use" byte.
    static constexpr qint64 HeaderLock = 0x7FFFFFFE;
    static constexpr qint64 InUseLock = 0x7FFFFFFF;
    static qint64 recordLock(quint32 recNo) { return HeaderLock - qint64(recNo); }

    // The open tables of this process by device and inode of the table file.
    using Registry = std::map<std::pair<dev_t, ino_t>, std::weak_ptr<SharedTable>>;
    static Registry& registry();

    // Files of a pack in progress: the new files beside the old ones, and the journal
    // that says they are complete and replace the old ones.
    static QString packedName(const QString& path) { return path + QStringLiteral(".new"); }
    QString packJournal() const { return m_paths.table + QStringLiteral(".pack"); }

    SharedTable() = default;
    void openFiles(const QString& path, bool shared, bool readOnly);
    void markOpen(bool shared);
    [[nodiscard]] bool lockFiles(TableFile::LockKind kind);
    void makeWritable();
    void takeInUseLock(const QString& path, bool shared, bool readOnly);
    void completeInterruptedPack();
    void checkAtOpen();
    void checkAtOpenForReading();
    [[nodiscard]] bool correctRecordCountLocked();
    quint32 recordsInFile() const;
    void noteRepair(const QString& repair);
    void refreshIndex();
    bool catchUpDue() const;
    void findUnkeyedLocked();
    void catchUpLocked(quint32 heldRecNo = 0);
    [[nodiscard]] bool insertMissingKeys(quint32 recNo, const QByteArray& record, QByteArray& key);
    void verifyIndexLocked(bool reportRebuild);
    [[nodiscard]] bool indexAgreesWithTable(bool emptyTagAgrees);
    void prepareIndexUpdate(quint32 heldRecNo);
    void rebuildIndexLocked(quint32 recordCount);
    void rebuildDamagedIndex(const CdxIndex::Damaged& damage);
    void rebuildDamagedIndexLocked(const CdxIndex::Damaged& damage);
    void rebuildAfterDamage(const CdxIndex::Damaged& damage);
    std::vector<CdxTagContent> emptyContents() const;
    // A record's key in one tag before and after a write; from is empty for a new record.
    struct KeyMove
    {
        QByteArray from;
        QByteArray to;
    };
    // Write the records and carry their keys into the index.
    void appendRecords(std::span<Change> changes);
    void updateRecord(Change& change);
    // The keys that a write moves out of the index and into it; the damage met instead.
    std::optional<CdxIndex::Damaged> removeKeys(quint32 recNo, const std::vector<KeyMove>& moves);
    std::optional<CdxIndex::Damaged> insertKeys(quint32 recNo, const std::vector<KeyMove>& moves);
    // Writes the live records to the new files; renumbering gets each old record number's
    // new number (0 for a removed record).
    void writePackedFiles(TableFile& table, std::optional<TableFile>& memo, std::optional<TableFile>& index,
                          std::vector<quint32>& renumbering);
    void publishPack(TableFile table, std::optional<TableFile> memo, std::optional<TableFile> index);
    void removePackLeftovers() const;
    void requireWritable() const;
    void noteChangeDate();

    struct GuardedReads
    {
        explicit GuardedReads(CdxIndex& index)
            : m_index(index)
        {
            m_index.setGuardedReads(true);
        }
        ~GuardedReads() { m_index.setGuardedReads(false); }
        CdxIndex& m_index;
    };

    TablePaths m_paths;
    bool m_shared = true;
    TableFile m_table;
    MappedHead m_tableHead; // the first bytes of the table file, for the record count
    DbfHeader m_header;
    TextCodec m_codec;
    std::optional<MemoFile> m_memo;
    std::optional<CdxIndex> m_index;
    quint64 m_generation = 0;
    // How the last packs renumbered the records, oldest first; the last one led to
    // m_generation.
    std::deque<std::vector<quint32>> m_renumberings;
    static constexpr std::size_t KeptRenumberings = 8;
    QByteArray m_records; // the bytes an append writes, kept for the next append
    QDate m_changeDate;   // the last-update date this process last wrote to the header
    LocalDay m_today;
    std::vector<DbServer*> m_cursors;
    QStringList m_repairs;
    // Every record up to m_covered has its keys, but for those in m_unkeyed, which
    // another program was still writing at the last look.
    quint32 m_covered = 0;
    std::set<quint32> m_unkeyed;
};
