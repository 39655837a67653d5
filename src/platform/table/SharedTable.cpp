#include "platform/table/SharedTable.h"

#include "platform/table/DbServer.h"

#include <QDate>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

bool identify(const QString& path, dev_t& device, ino_t& inode)
{
    struct stat info
    { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

// A companion file: same base name, the extension in the case of the table's.
QString companion(const QString& tablePath, const QString& extension)
{
    const QFileInfo info(tablePath);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? tablePath : tablePath.left(tablePath.size() - suffix.size() - 1);
    const bool lower = !suffix.isEmpty() && suffix == suffix.toLower();
    const QString preferred = base + QLatin1Char('.') + (lower ? extension.toLower() : extension.toUpper());
    const QString other = base + QLatin1Char('.') + (lower ? extension.toUpper() : extension.toLower());
    return !QFileInfo::exists(preferred) && QFileInfo::exists(other) ? other : preferred;
}

} // namespace

SharedTable::Registry& SharedTable::registry()
{
    static Registry tables;
    return tables;
}

QString TablePaths::tableFile(const FileSpec& file)
{
    QString path = file.FullPath();
    if (QFileInfo(file.FileName()).suffix().isEmpty())
        path += QStringLiteral(".DBF");
    return path;
}

TablePaths TablePaths::of(const QString& tablePath)
{
    TablePaths paths;
    paths.table = QFileInfo(tablePath).absoluteFilePath();
    paths.memo = companion(paths.table, QStringLiteral("FPT"));
    paths.index = companion(paths.table, QStringLiteral("CDX"));
    return paths;
}

std::shared_ptr<SharedTable> SharedTable::open(const QString& path, bool shared, bool readOnly)
{
    dev_t device = 0;
    ino_t inode = 0;
    if (identify(path, device, inode)) {
        if (auto existing = registry()[{device, inode}].lock()) {
            // Cursors of this process share the open table whatever the sharing mode;
            // exclusive use keeps other programs out.
            if (existing->readOnly() && !readOnly)
                existing->makeWritable();
            return existing;
        }
    }
    std::shared_ptr<SharedTable> table(new SharedTable());
    table->openFiles(path, shared, readOnly);
    registry()[{table->m_table.device(), table->m_table.inode()}] = table;
    return table;
}

SharedTable::~SharedTable()
{
    auto& tables = registry();
    const auto found = tables.find({m_table.device(), m_table.inode()});
    if (found != tables.end() && found->second.expired())
        tables.erase(found);
}

QString SharedTable::fileName() const
{
    return QFileInfo(m_paths.table).fileName();
}

void SharedTable::openFiles(const QString& path, bool shared, bool readOnly)
{
    m_paths = TablePaths::of(path);
    m_shared = shared;
    takeInUseLock(path, shared, readOnly);
    m_header = Dbf::readHeader(m_table);
    m_tableHead = m_table.mapHead(8);
    m_codec = TextCodec(m_header.codePageMark);
    if (m_header.hasMemo()) {
        if (!QFileInfo::exists(m_paths.memo))
            throw TableError(QStringLiteral("the memo file %1 is missing").arg(QFileInfo(m_paths.memo).fileName()));
        m_memo.emplace(TableFile::openExisting(m_paths.memo, !readOnly));
    }
    if (m_header.hasStructuralIndex()) {
        if (!QFileInfo::exists(m_paths.index))
            throw TableError(QStringLiteral("the index %1 is missing").arg(QFileInfo(m_paths.index).fileName()));
        m_index.emplace(TableFile::openExisting(m_paths.index, !readOnly), m_header.fields);
    }
    markOpen(shared || readOnly);
    checkAtOpen();
}

// Other xBase programs on this system see a table open through flock() on its files,
// not through the "in use" byte.
void SharedTable::markOpen(bool shared)
{
    if (lockFiles(shared ? TableFile::LockKind::Shared : TableFile::LockKind::Exclusive))
        return;
    if (shared)
        throw TableError(QStringLiteral("%1 is in use by another program that does not share it").arg(fileName()));
    throw TableError(QStringLiteral("%1 is in use by another program").arg(fileName()));
}

bool SharedTable::lockFiles(TableFile::LockKind kind)
{
    if (!m_table.tryLockWhole(kind))
        return false;
    if (m_memo && !m_memo->file().tryLockWhole(kind))
        return false;
    return !m_index || m_index->file().tryLockWhole(kind);
}

// A cursor for writing joins a table this process opened for reading only: the files
// are opened again for writing. The new descriptors take the "in use" lock before the
// old ones go, so the table is never without it.
void SharedTable::makeWritable()
{
    TableFile table = TableFile::openExisting(m_paths.table, true);
    table.lock(InUseLock, 1, TableFile::LockKind::Shared, QStringLiteral("the table"));
    if (table.device() != m_table.device() || table.inode() != m_table.inode())
        throw TableError(QStringLiteral("%1 was replaced by another program").arg(fileName()));
    std::optional<TableFile> memo;
    std::optional<TableFile> index;
    if (m_memo)
        memo.emplace(TableFile::openExisting(m_paths.memo, true));
    if (m_index)
        index.emplace(TableFile::openExisting(m_paths.index, true));
    m_table = std::move(table);
    m_tableHead = m_table.mapHead(8);
    if (memo)
        m_memo.emplace(std::move(*memo));
    if (index)
        m_index.emplace(std::move(*index), m_header.fields);
    markOpen(true);
    checkAtOpen();
}

void SharedTable::takeInUseLock(const QString& path, bool shared, bool readOnly)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_table = TableFile::openExisting(m_paths.table, !readOnly);
        // A file open for reading only can hold shared locks only.
        if (!readOnly && m_table.tryLock(InUseLock, 1, TableFile::LockKind::Exclusive)) {
            // Nobody else has the table open: finish a pack that a crash interrupted.
            if (!readOnly && QFileInfo::exists(packJournal())) {
                completeInterruptedPack();
                continue;
            }
            if (shared)
                m_table.tryLock(InUseLock, 1, TableFile::LockKind::Shared);
        } else {
            if (!shared && !readOnly)
                throw TableError(QStringLiteral("%1 is in use by another program").arg(fileName()));
            try {
                m_table.lock(InUseLock, 1, TableFile::LockKind::Shared, QStringLiteral("the table"));
            } catch (const TableError&) {
                throw TableError(
                    QStringLiteral("%1 is in use by another program that does not share it").arg(fileName()));
            }
            if (QFileInfo::exists(packJournal()))
                throw TableError(QStringLiteral("%1 was left half packed; close it in every program and open it again")
                                     .arg(fileName()));
        }
        // A pack elsewhere may have replaced the file while we waited.
        dev_t device = 0;
        ino_t inode = 0;
        if (identify(path, device, inode) && device == m_table.device() && inode == m_table.inode())
            return;
    }
    throw TableError(QStringLiteral("%1 keeps being replaced by another program").arg(fileName()));
}

void SharedTable::completeInterruptedPack()
{
    // The journal is written only once every new file is complete and on the disk, so
    // the new files replace the old ones. (New files without a journal are leftovers of
    // a pack that never finished; the next pack removes them.)
    const QString journal = packJournal();
    for (const QString& target : {m_paths.memo, m_paths.index, m_paths.table}) {
        if (QFileInfo::exists(packedName(target)))
            TableFile::rename(packedName(target), target);
    }
    TableFile::remove(journal);
    TableFile::syncFolder(QFileInfo(m_paths.table).absolutePath());
    m_table.close();
}

void SharedTable::checkAtOpen()
{
    if (readOnly()) {
        checkAtOpenForReading();
        return;
    }
    std::optional<TableLock> indexLock;
    if (m_index)
        indexLock.emplace(m_index->file(), CdxIndex::LockByte, 1, TableFile::LockKind::Exclusive,
                          QStringLiteral("the index"));
    TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
    const bool countCorrected = correctRecordCountLocked();
    if (!m_index)
        return;
    // Keys of records that the corrected count no longer holds are part of that repair.
    verifyIndexLocked(!countCorrected);
    try {
        findUnkeyedLocked();
        m_index->beginUpdate();
        catchUpLocked();
    } catch (const CdxIndex::Damaged& damage) {
        rebuildDamagedIndexLocked(damage);
    }
}

// Nothing can be corrected through files open for reading only: a header or an index
// that does not agree with the table is reported instead.
void SharedTable::checkAtOpenForReading()
{
    std::optional<TableLock> indexLock;
    if (m_index)
        indexLock.emplace(m_index->file(), CdxIndex::LockByte, 1, TableFile::LockKind::Shared,
                          QStringLiteral("the index"));
    TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Shared, QStringLiteral("the header"));
    const quint32 count = recordCount();
    const quint32 held = recordsInFile();
    if (count != held)
        throw TableError(
            QStringLiteral(
                "the header of %1 counts %2 records, but the file holds %3; open it once for writing to correct it")
                .arg(fileName())
                .arg(count)
                .arg(held));
    if (!m_index)
        return;
    // Records that another program appended without their keys cannot be taken in
    // here, so the table is refused; damaged pages are reported when a walk meets them.
    bool complete = true;
    try {
        findUnkeyedLocked();
    } catch (const CdxIndex::Damaged&) {
        m_unkeyed.clear();
    }
    for (quint32 recNo : m_unkeyed)
        complete = complete && m_table.lockedElsewhere(recordLock(recNo));
    if (!complete || !indexAgreesWithTable(false))
        throw TableError(
            QStringLiteral("the index %1 does not agree with the table; open it once for writing to rebuild it")
                .arg(m_index->file().name()));
}

// The file's size, not the header, says how many records there are: a count left
// stale by a crash between the two writes of an append, by another program or by a
// bad copy is corrected. Nothing is cut off: a last record that is only partly there
// stays as it is, outside the count.
bool SharedTable::correctRecordCountLocked()
{
    const quint32 count = recordCount();
    const quint32 held = recordsInFile();
    if (count == held)
        return false;
    const QByteArray bytes = Dbf::dateAndCount(QDate::currentDate(), held);
    m_table.write(1, bytes.constData(), bytes.size());
    noteRepair(QStringLiteral("the header of %1 counted %2 records, but the file holds %3; the count was corrected")
                   .arg(fileName())
                   .arg(count)
                   .arg(held));
    return true;
}

quint32 SharedTable::recordsInFile() const
{
    const qint64 records = (m_table.size() - m_header.headerLength) / m_header.recordLength;
    return quint32(std::clamp<qint64>(records, 0, std::numeric_limits<quint32>::max()));
}

void SharedTable::noteRepair(const QString& repair)
{
    m_repairs.append(repair);
}

quint32 SharedTable::recordCount() const
{
    if (!m_tableHead.isMapped())
        return Dbf::readRecordCount(m_table);
    unsigned char head[8];
    m_tableHead.copy(head, 8);
    return quint32(head[4]) | quint32(head[5]) << 8 | quint32(head[6]) << 16 | quint32(head[7]) << 24;
}

bool SharedTable::readRecord(quint32 recNo, QByteArray& buffer) const
{
    buffer.resize(m_header.recordLength);
    if (recNo < 1)
        return false;
    return m_table.readSome(m_header.recordOffset(recNo), buffer.data(), m_header.recordLength) ==
           m_header.recordLength;
}

QString SharedTable::memoText(const QByteArray& record, int field) const
{
    const quint32 block = Dbf::memoBlock(m_header.fields.at(field), record.constData());
    if (block == 0 || !m_memo)
        return {};
    const QByteArray bytes = m_memo->read(block);
    return m_codec.decode(bytes.constData(), bytes.size());
}

void SharedTable::keyOf(int tag, const QByteArray& record, QByteArray& key) const
{
    const KeyExpression& expression = m_index->tags()[std::size_t(tag)].expression;
    key.resize(expression.length());
    expression.evaluate(record.constData(), key.data(), m_codec);
}

void SharedTable::refreshIndex()
{
    if (!m_index)
        return;
    if (m_index->readState().current && !catchUpDue())
        return;
    {
        // Another process changed the index: look again once it is done.
        TableLock lock(m_index->file(), CdxIndex::LockByte, 1, TableFile::LockKind::Shared,
                       QStringLiteral("the index"));
        if (!m_index->readState().current)
            m_index->reload(m_header.fields);
    }
    if (!catchUpDue())
        return;
    TableLock lock(m_index->file(), CdxIndex::LockByte, 1, TableFile::LockKind::Exclusive, QStringLiteral("the index"));
    if (!m_index->readState().current)
        m_index->reload(m_header.fields);
    m_index->beginUpdate();
    try {
        catchUpLocked();
    } catch (const CdxIndex::Damaged& damage) {
        TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
        rebuildDamagedIndexLocked(damage);
    }
}

// Records another program appended since the last look, or whose writer was still at
// them then.
bool SharedTable::catchUpDue() const
{
    if (readOnly())
        return false;
    if (recordCount() > m_covered)
        return true;
    for (quint32 recNo : m_unkeyed) {
        if (!m_table.lockedElsewhere(recordLock(recNo)))
            return true;
    }
    return false;
}

// Every record that misses a key in some tag: appended by a program that does not
// keep the index, or by one that died before its key was in.
void SharedTable::findUnkeyedLocked()
{
    const quint32 count = recordCount();
    m_unkeyed.clear();
    std::vector<bool> keyed;
    for (int tag = 0; tag < int(m_index->tags().size()); ++tag) {
        keyed.assign(std::size_t(count) + 1, false);
        CdxPosition entry = m_index->first(tag);
        for (bool more = entry.valid(); more; more = m_index->next(entry)) {
            if (entry.recNo() <= count)
                keyed[entry.recNo()] = true;
        }
        for (quint32 recNo = 1; recNo <= count; ++recNo) {
            if (!keyed[recNo])
                m_unkeyed.insert(recNo);
        }
    }
    m_covered = count;
}

// Takes the records that another program appended into the index, in place: each
// whose writer is done with it (its record lock is free) gets the keys it misses; one
// that is still being written is left to its writer and looked at again later. The
// caller holds the index's exclusive lock and has begun an update, and the lock of
// record heldRecNo (if not 0).
void SharedTable::catchUpLocked(quint32 heldRecNo)
{
    const quint32 count = recordCount();
    for (quint32 recNo = m_covered + 1; recNo <= count; ++recNo)
        m_unkeyed.insert(recNo);
    m_covered = std::max(m_covered, count);
    bool inserted = false;
    QByteArray record;
    QByteArray key;
    for (auto next = m_unkeyed.begin(); next != m_unkeyed.end();) {
        const quint32 recNo = *next;
        const bool held = recNo == heldRecNo;
        if (!held && !m_table.tryLock(recordLock(recNo), 1, TableFile::LockKind::Exclusive)) {
            ++next;
            continue;
        }
        try {
            if (readRecord(recNo, record))
                inserted = insertMissingKeys(recNo, record, key) || inserted;
        } catch (...) {
            if (!held)
                m_table.unlock(recordLock(recNo), 1);
            throw;
        }
        if (!held)
            m_table.unlock(recordLock(recNo), 1);
        next = m_unkeyed.erase(next);
    }
    if (inserted)
        m_index->finishUpdate();
}

bool SharedTable::insertMissingKeys(quint32 recNo, const QByteArray& record, QByteArray& key)
{
    bool inserted = false;
    for (int tag = 0; tag < int(m_index->tags().size()); ++tag) {
        keyOf(tag, record, key);
        const CdxPosition entry = m_index->find(tag, key.constData(), recNo);
        if (entry.valid() && entry.recNo() == recNo &&
            std::memcmp(entry.key(), key.constData(), std::size_t(key.size())) == 0)
            continue;
        m_index->insert(tag, key.constData(), recNo);
        inserted = true;
    }
    return inserted;
}

// A spot check at open that the index belongs to the table as it is: an index copied
// from another table, or one whose pages on the way to its ends are damaged, is
// rebuilt. (An index that is damaged elsewhere is rebuilt when a walk comes there.)
void SharedTable::verifyIndexLocked(bool reportRebuild)
{
    try {
        if (indexAgreesWithTable(true))
            return;
    } catch (const CdxIndex::Damaged& damage) {
        rebuildDamagedIndexLocked(damage);
        return;
    }
    rebuildIndexLocked(recordCount());
    if (reportRebuild)
        noteRepair(QStringLiteral("the index %1 did not match %2; it was rebuilt from the table")
                       .arg(m_index->file().name(), fileName()));
}

// The first and the last entry of every tag name records of the table and carry
// their keys, but for a record that another program is writing now. An empty tag goes
// with an empty table, or with records still to be taken in (emptyTagAgrees).
bool SharedTable::indexAgreesWithTable(bool emptyTagAgrees)
{
    const quint32 count = recordCount();
    QByteArray record;
    QByteArray key;
    for (int tag = 0; tag < int(m_index->tags().size()); ++tag) {
        for (const CdxPosition& end : {m_index->first(tag), m_index->last(tag)}) {
            if (!end.valid()) {
                if (count > 0 && !emptyTagAgrees)
                    return false;
                continue;
            }
            if (end.recNo() < 1 || end.recNo() > count || !readRecord(end.recNo(), record))
                return false;
            keyOf(tag, record, key);
            if (std::memcmp(key.constData(), end.key(), std::size_t(key.size())) != 0 &&
                !m_table.lockedElsewhere(recordLock(end.recNo())))
                return false;
        }
    }
    return true;
}

void SharedTable::prepareIndexUpdate(quint32 heldRecNo)
{
    if (!m_index->readState().current)
        m_index->reload(m_header.fields);
    m_index->beginUpdate();
    try {
        catchUpLocked(heldRecNo);
    } catch (const CdxIndex::Damaged& damage) {
        TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
        rebuildDamagedIndexLocked(damage);
        m_index->beginUpdate();
    }
}

std::vector<CdxTagContent> SharedTable::emptyContents() const
{
    std::vector<CdxTagContent> contents;
    for (const CdxTag& tag : m_index->tags()) {
        CdxTagContent content;
        content.name = tag.name;
        content.expression = tag.expression.text();
        content.keyLength = tag.keyLength;
        contents.push_back(std::move(content));
    }
    return contents;
}

// Builds every tag afresh from the table, but for the records that another program is
// writing now: those are left to their writers, like records they are appending.
void SharedTable::rebuildIndexLocked(quint32 recordCount)
{
    std::vector<CdxTagContent> contents = emptyContents();
    QByteArray chunk;
    QByteArray record;
    QByteArray key;
    m_unkeyed.clear();
    const quint32 perChunk = std::max<quint32>(1, (1u << 20) / m_header.recordLength);
    for (quint32 first = 1; first <= recordCount; first += perChunk) {
        const quint32 n = std::min(perChunk, recordCount - first + 1);
        chunk.resize(qsizetype(n) * m_header.recordLength);
        m_table.read(m_header.recordOffset(first), chunk.data(), chunk.size());
        for (quint32 i = 0; i < n; ++i) {
            if (m_table.lockedElsewhere(recordLock(first + i))) {
                m_unkeyed.insert(first + i);
                continue;
            }
            record = chunk.mid(qsizetype(i) * m_header.recordLength, m_header.recordLength);
            for (std::size_t t = 0; t < contents.size(); ++t) {
                keyOf(int(t), record, key);
                contents[t].keys.append(key);
                contents[t].recNos.push_back(first + i);
            }
        }
    }
    for (CdxTagContent& content : contents)
        content.sort();
    m_index->rebuild(contents, m_header.fields);
    m_covered = recordCount;
}

void SharedTable::rebuildDamagedIndex(const CdxIndex::Damaged& damage)
{
    if (readOnly())
        throw TableError(QStringLiteral("%1; open the table once for writing to rebuild it").arg(damage.message()));
    TableLock lock(m_index->file(), CdxIndex::LockByte, 1, TableFile::LockKind::Exclusive, QStringLiteral("the index"));
    TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
    rebuildDamagedIndexLocked(damage);
}

void SharedTable::rebuildDamagedIndexLocked(const CdxIndex::Damaged& damage)
{
    rebuildIndexLocked(recordCount());
    noteRepair(QStringLiteral("%1; it was rebuilt from the table").arg(damage.message()));
}

void SharedTable::requireWritable() const
{
    if (readOnly())
        throw TableError(QStringLiteral("%1 is open for reading only").arg(fileName()));
}

quint32 SharedTable::commit(Change& change)
{
    requireWritable();
    writeMemos(std::span(&change, 1));
    // A change to a record takes the record's lock before the index's, as other xBase
    // programs do: a record that another program is writing is waited for without
    // holding up the index.
    std::optional<TableLock> recordGuard;
    if (change.recNo != 0)
        recordGuard.emplace(m_table, recordLock(change.recNo), 1, TableFile::LockKind::Exclusive,
                            QStringLiteral("record %1").arg(change.recNo));
    std::optional<TableLock> indexLock;
    if (m_index) {
        indexLock.emplace(m_index->file(), CdxIndex::LockByte, 1, TableFile::LockKind::Exclusive,
                          QStringLiteral("the index"));
        prepareIndexUpdate(change.recNo);
    }
    if (change.recNo == 0)
        appendRecords(std::span(&change, 1));
    else
        updateRecord(change);
    return change.recNo;
}

void SharedTable::appendAll(std::span<Change> changes)
{
    requireWritable();
    if (changes.empty())
        return;
    writeMemos(changes);
    std::optional<TableLock> indexLock;
    if (m_index) {
        indexLock.emplace(m_index->file(), CdxIndex::LockByte, 1, TableFile::LockKind::Exclusive,
                          QStringLiteral("the index"));
        prepareIndexUpdate(0);
    }
    appendRecords(changes);
}

void SharedTable::writeMemos(std::span<Change> changes)
{
    requireWritable();
    std::vector<QString> texts;
    std::vector<std::pair<Change*, int>> owners; // the change and the field of each text
    for (Change& change : changes) {
        for (const auto& [field, text] : change.memos) {
            texts.push_back(text);
            owners.emplace_back(&change, field);
        }
    }
    if (texts.empty())
        return;
    if (!m_memo)
        throw TableError(QStringLiteral("%1 has no memo file").arg(fileName()));
    const std::vector<quint32> blocks = m_memo->append(texts, m_codec);
    for (std::size_t i = 0; i < owners.size(); ++i) {
        auto& [change, field] = owners[i];
        Dbf::setMemoBlock(m_header.fields.at(field), change->record.data(), blocks[i]);
        if (std::size_t(field) < change->dirty.size())
            change->dirty[std::size_t(field)] = true;
    }
    for (Change& change : changes)
        change.memos.clear();
}

// The new records are counted under the header lock and keep their own locks until their
// keys are in, so that no program takes one into the index half written.
void SharedTable::appendRecords(std::span<Change> changes)
{
    const auto n = quint32(changes.size());
    quint32 first = 0;
    {
        TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
        first = recordCount() + 1;
        if (first == 0 || quint64(first) + n - 1 > std::numeric_limits<quint32>::max())
            throw TableError(QStringLiteral("%1 is full").arg(fileName()));
        // The lock bytes of consecutive records are consecutive: one lock takes them all.
        m_table.lock(recordLock(first + n - 1), n, TableFile::LockKind::Exclusive,
                     QStringLiteral("record %1").arg(first));
        try {
            m_records.resize(0);
            for (Change& change : changes) {
                change.record[0] = Dbf::Live;
                m_records.append(change.record);
            }
            m_records.append(Dbf::EndOfFile);
            m_table.write(m_header.recordOffset(first), m_records.constData(), m_records.size());
            m_changeDate = m_today.Today();
            const QByteArray count = Dbf::dateAndCount(m_changeDate, first + n - 1);
            m_table.write(1, count.constData(), count.size());
        } catch (...) {
            m_table.unlock(recordLock(first + n - 1), n);
            throw;
        }
        for (quint32 i = 0; i < n; ++i)
            changes[i].recNo = first + i;
    }
    try {
        if (m_index) {
            std::optional<CdxIndex::Damaged> damage;
            try {
                m_index->deferWrites();
                QByteArray key;
                for (const Change& change : changes) {
                    for (int tag = 0; tag < int(m_index->tags().size()); ++tag) {
                        keyOf(tag, change.record, key);
                        m_index->insert(tag, key.constData(), change.recNo);
                    }
                }
                m_index->finishUpdate();
            } catch (const CdxIndex::Damaged& found) {
                damage = found;
            }
            if (damage)
                rebuildAfterDamage(*damage);
            else if (m_covered + 1 == first)
                m_covered = first + n - 1;
        }
    } catch (...) {
        m_table.unlock(recordLock(first + n - 1), n);
        throw;
    }
    m_table.unlock(recordLock(first + n - 1), n);
}

// A record whose keys move leaves the index first and comes back under its new keys
// after it is written: a crash in between leaves a record without a key, which the
// next look at the table takes in (with its data as it is then), never a key that
// belongs to other data.
void SharedTable::updateRecord(Change& change)
{
    const quint32 recNo = change.recNo;
    QByteArray disk;
    if (recNo > recordCount() || !readRecord(recNo, disk))
        throw TableError(QStringLiteral("record %1 of %2 does not exist").arg(recNo).arg(fileName()));
    QByteArray merged = disk;
    for (int f = 0; f < m_header.fields.size(); ++f) {
        if (!change.dirty[std::size_t(f)])
            continue;
        const DbfField& field = m_header.fields.at(f);
        std::memcpy(merged.data() + field.offset, change.record.constData() + field.offset, std::size_t(field.length));
    }
    change.record = merged;
    if (merged == disk)
        return;
    std::vector<KeyMove> moves;
    bool keysMove = false;
    for (int tag = 0; m_index && tag < int(m_index->tags().size()); ++tag) {
        KeyMove move;
        keyOf(tag, disk, move.from);
        keyOf(tag, merged, move.to);
        keysMove = keysMove || move.from != move.to;
        moves.push_back(std::move(move));
    }
    std::optional<CdxIndex::Damaged> damage;
    if (keysMove)
        damage = removeKeys(recNo, moves);
    m_table.write(m_header.recordOffset(recNo), merged.constData(), merged.size());
    noteChangeDate();
    if (keysMove && !damage)
        damage = insertKeys(recNo, moves);
    // The table already holds the record, so damaged pages met on the way are mended by
    // rebuilding the index from the table.
    if (damage)
        rebuildAfterDamage(*damage);
}

// For a commit, which holds the index's lock.
void SharedTable::rebuildAfterDamage(const CdxIndex::Damaged& damage)
{
    TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
    rebuildDamagedIndexLocked(damage);
}

std::optional<CdxIndex::Damaged> SharedTable::removeKeys(quint32 recNo, const std::vector<KeyMove>& moves)
{
    try {
        for (int tag = 0; tag < int(moves.size()); ++tag) {
            const KeyMove& move = moves[std::size_t(tag)];
            if (move.from == move.to)
                continue;
            if (!m_index->remove(tag, move.from.constData(), recNo))
                throw CdxIndex::Damaged(QStringLiteral("the index %1 is damaged: tag %2 has no entry for record %3")
                                            .arg(m_index->file().name(), m_index->tags()[std::size_t(tag)].name)
                                            .arg(recNo));
        }
    } catch (const CdxIndex::Damaged& damage) {
        return damage;
    }
    return std::nullopt;
}

std::optional<CdxIndex::Damaged> SharedTable::insertKeys(quint32 recNo, const std::vector<KeyMove>& moves)
{
    try {
        for (int tag = 0; tag < int(moves.size()); ++tag) {
            const KeyMove& move = moves[std::size_t(tag)];
            if (move.from != move.to)
                m_index->insert(tag, move.to.constData(), recNo);
        }
        m_index->finishUpdate();
    } catch (const CdxIndex::Damaged& damage) {
        return damage;
    }
    return std::nullopt;
}

void SharedTable::setDeleted(quint32 recNo, bool deleted)
{
    requireWritable();
    TableLock recordGuard(m_table, recordLock(recNo), 1, TableFile::LockKind::Exclusive,
                          QStringLiteral("record %1").arg(recNo));
    if (recNo < 1 || recNo > recordCount())
        throw TableError(QStringLiteral("record %1 of %2 does not exist").arg(recNo).arg(fileName()));
    const char flag = deleted ? Dbf::Deleted : Dbf::Live;
    m_table.write(m_header.recordOffset(recNo), &flag, 1);
    noteChangeDate();
}

// Keeps the header's last-update date true; written once a day at most.
void SharedTable::noteChangeDate()
{
    const QDate today = m_today.Today();
    if (m_changeDate == today)
        return;
    TableLock headerLock(m_table, HeaderLock, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
    const QByteArray date = Dbf::dateAndCount(today, 0).left(3);
    m_table.write(1, date.constData(), date.size());
    m_changeDate = today;
}

void SharedTable::flushToDisk()
{
    if (m_memo)
        m_memo->file().sync();
    m_table.sync();
    if (m_index)
        m_index->file().sync();
}

void SharedTable::attach(DbServer* cursor)
{
    m_cursors.push_back(cursor);
}

void SharedTable::detach(DbServer* cursor)
{
    m_cursors.erase(std::remove(m_cursors.begin(), m_cursors.end(), cursor), m_cursors.end());
}
