// Packing: the table's live records, their memos and fresh index trees are written to
// new files beside the old ones; once those are complete and on the disk, a journal
// file says so and the new files are renamed over the old. A crash before the journal
// leaves the old table as it was; a crash after it is finished at the next open.
#include "platform/table/DbServer.h"
#include "platform/table/SharedTable.h"

#include <QDate>
#include <QFileInfo>

// Lock order is the exclusive in-use byte first, then the whole-file marks via lockFiles. If
// either fails, or the pack throws, a table opened shared re-takes its shared locks before the
// error leaves. The renumbering map is recorded only after the new files have been published.
void SharedTable::pack()
{
    requireWritable();
    std::vector<quint32> renumbering;
    const QString inUse =
        QStringLiteral("%1 is in use by another program; it can be packed only when no other program has it open")
            .arg(fileName());
    if (!m_table.tryLock(InUseLock, 1, TableFile::LockKind::Exclusive))
        throw TableError(inUse);
    if (!lockFiles(TableFile::LockKind::Exclusive)) {
        if (m_shared) {
            m_table.tryLock(InUseLock, 1, TableFile::LockKind::Shared);
            (void)lockFiles(TableFile::LockKind::Shared);
        }
        throw TableError(inUse);
    }
    try {
        // Removes leftovers of an earlier failed pack before any new file is created.
        removePackLeftovers();
        TableFile table = TableFile::createNew(packedName(m_paths.table));
        std::optional<TableFile> memo;
        std::optional<TableFile> index;
        // A new memo or index file is made only when the table currently has one.
        if (m_memo)
            memo.emplace(TableFile::createNew(packedName(m_paths.memo)));
        if (m_index)
            index.emplace(TableFile::createNew(packedName(m_paths.index)));
        writePackedFiles(table, memo, index, renumbering);
        publishPack(std::move(table), std::move(memo), std::move(index));
    } catch (...) {
        removePackLeftovers();
        if (m_shared) {
            m_table.tryLock(InUseLock, 1, TableFile::LockKind::Shared);
            (void)lockFiles(TableFile::LockKind::Shared);
        }
        throw;
    }
    if (m_shared) {
        m_table.tryLock(InUseLock, 1, TableFile::LockKind::Shared);
        (void)lockFiles(TableFile::LockKind::Shared);
    }
    // The new index trees hold a key for every kept record, so coverage becomes the whole record
    // count and the unkeyed set is emptied.
    m_covered = recordCount();
    m_unkeyed.clear();
    ++m_generation;
    m_renumberings.push_back(std::move(renumbering));
    // Only the newest KeptRenumberings maps are kept; older generations then translate to 0.
    if (m_renumberings.size() > KeptRenumberings)
        m_renumberings.pop_front();
    // Cursors are notified from a copy, so the loop is unaffected if a callback changes m_cursors.
    const std::vector<DbServer*> cursors = m_cursors;
    for (DbServer* cursor : cursors)
        cursor->tableRenumbered();
}

// Applies, in order, every pack made since the given generation. For example, with m_generation 5
// and generation 3, the last two maps are applied. With an equal generation the number comes back
// unchanged. 0 means the record is gone or the generation is too old.
quint32 SharedTable::renumbered(quint32 recNo, quint64 generation) const
{
    if (generation > m_generation || m_generation - generation > m_renumberings.size())
        return 0;
    for (auto pack = m_renumberings.end() - qsizetype(m_generation - generation); pack != m_renumberings.end();
         ++pack) {
        // A number beyond a pack's map did not exist at that pack.
        if (recNo >= pack->size())
            return 0;
        recNo = (*pack)[recNo];
        if (recNo == 0)
            return 0;
    }
    return recNo;
}

void SharedTable::commitAll()
{
    const std::vector<DbServer*> cursors = m_cursors;
    for (DbServer* cursor : cursors)
        cursor->commitPending();
}

void SharedTable::removePackLeftovers() const
{
    for (const QString& path : {m_paths.table, m_paths.memo, m_paths.index}) {
        if (QFileInfo::exists(packedName(path)))
            TableFile::remove(packedName(path));
    }
}

void SharedTable::writePackedFiles(TableFile& table, std::optional<TableFile>& memo, std::optional<TableFile>& index,
                                   std::vector<quint32>& renumbering)
{
    // The old header is copied byte for byte because the field layout stays the same; its date and
    // record count are patched at offset 1 afterwards.
    QByteArray header(m_header.headerLength, Qt::Uninitialized);
    m_table.read(0, header.data(), header.size());
    table.write(0, header.constData(), header.size());

    std::optional<MemoFile::Writer> memoWriter;
    if (memo)
        memoWriter.emplace(*memo, m_memo->blockSize());
    std::vector<CdxTagContent> contents;
    if (index)
        contents = emptyContents();

    const quint32 count = recordCount();
    // The map is indexed by old record number, so index 0 is unused. Deleted records keep the
    // value 0.
    renumbering.assign(std::size_t(count) + 1, 0);
    const int length = m_header.recordLength;
    // Records are read about 1 MiB at a time; with a record length of 100 that is 10485 per chunk,
    // and never fewer than one.
    const quint32 perChunk = std::max<quint32>(1, (1u << 20) / quint32(length));
    QByteArray chunk;
    QByteArray out;
    QByteArray record;
    QByteArray key;
    quint32 kept = 0;
    qint64 written = m_header.headerLength;
    for (quint32 first = 1; first <= count; first += perChunk) {
        const quint32 n = std::min(perChunk, count - first + 1);
        chunk.resize(qsizetype(n) * length);
        m_table.read(m_header.recordOffset(first), chunk.data(), chunk.size());
        for (quint32 i = 0; i < n; ++i) {
            // A private copy, so memo block numbers can be rewritten without touching the chunk.
            record = chunk.mid(qsizetype(i) * length, length);
            if (record.at(0) == Dbf::Deleted)
                continue;
            for (const DbfField& field : m_header.fields) {
                if (field.type != 'M')
                    continue;
                const quint32 block = Dbf::memoBlock(field, record.constData());
                // Each non-empty memo is copied into the new memo file and the field gets its new
                // block number. Without a memo writer, or for an empty memo, the field is set to
                // 0.
                Dbf::setMemoBlock(field, record.data(), block && memoWriter ? memoWriter->add(m_memo->read(block)) : 0);
            }
            ++kept;
            // Kept records are numbered consecutively in their old order. Old 1 live, 2 deleted
            // and 3 live give map entries 1, 0 and 2.
            renumbering[first + i] = kept;
            for (std::size_t t = 0; t < contents.size(); ++t) {
                // Keys are built from the record after its memo blocks have been rewritten.
                keyOf(int(t), record, key);
                contents[t].keys.append(key);
                contents[t].recNos.push_back(kept);
            }
            out.append(record);
        }
        // Each chunk's kept records go out in a single write.
        table.write(written, out.constData(), out.size());
        written += out.size();
        out.clear();
    }
    // The end-of-file byte follows the last kept record; the count written at offset 1 is the
    // number of kept records.
    table.write(written, QByteArray(1, Dbf::EndOfFile).constData(), 1);
    const QByteArray dateAndCount = Dbf::dateAndCount(QDate::currentDate(), kept);
    table.write(1, dateAndCount.constData(), dateAndCount.size());
    if (memoWriter)
        memoWriter->finish();
    if (index) {
        // Keys were gathered in record order and are sorted before the trees are built.
        for (CdxTagContent& content : contents)
            content.sort();
        CdxIndex::writeNew(*index, contents);
    }
    // Memo and index reach the disk before the table.
    if (memo)
        memo->sync();
    if (index)
        index->sync();
    table.sync();
}

void SharedTable::publishPack(TableFile table, std::optional<TableFile> memo, std::optional<TableFile> index)
{
    // Nobody may open the new table under its real name before the pack is complete.
    bool alone = table.tryLock(InUseLock, 1, TableFile::LockKind::Exclusive) &&
                 table.tryLockWhole(TableFile::LockKind::Exclusive);
    // Every new file is locked exclusively before anything is renamed, so whoever opens it under
    // the real name finds it held.
    alone = alone && (!memo || memo->tryLockWhole(TableFile::LockKind::Exclusive));
    alone = alone && (!index || index->tryLockWhole(TableFile::LockKind::Exclusive));
    if (!alone)
        throw TableError(QStringLiteral("%1 cannot be packed: its new file is in use").arg(fileName()));
    // The journal holds the table's file name and a newline. It is synced, and so is its folder
    // entry, before the first rename; from this point on, a crash is finished at the next open.
    const QString journal = packJournal();
    {
        TableFile note = TableFile::createNew(journal);
        const QByteArray text = QFileInfo(m_paths.table).fileName().toUtf8() + '\n';
        note.write(0, text.constData(), text.size());
        note.sync();
    }
    TableFile::syncFolder(QFileInfo(m_paths.table).absolutePath());
    // Memo and index are renamed before the table, and the journal is removed only after all three
    // renames.
    if (memo)
        TableFile::rename(packedName(m_paths.memo), m_paths.memo);
    if (index)
        TableFile::rename(packedName(m_paths.index), m_paths.index);
    TableFile::rename(packedName(m_paths.table), m_paths.table);
    TableFile::remove(journal);
    TableFile::syncFolder(QFileInfo(m_paths.table).absolutePath());

    // From here on this process works on the new files; closing the old ones releases
    // the old table's locks.
    registry().erase({m_table.device(), m_table.inode()});
    // Move-assigning closes the old descriptor, which releases the old table's locks. The registry
    // is re-keyed because the new file has a different device and inode.
    m_table = std::move(table);
    registry()[{m_table.device(), m_table.inode()}] = weak_from_this();
    // The header is read again from the new file, and the 8-byte head mapping is made from the new
    // descriptor.
    m_header = Dbf::readHeader(m_table);
    m_tableHead = m_table.mapHead(8);
    // emplace replaces the old memo and index objects, closing their files in favour of the new
    // ones.
    if (memo)
        m_memo.emplace(std::move(*memo));
    if (index)
        m_index.emplace(std::move(*index), m_header.fields);
}
