/*
 * Implements the DbServer cursor over a SharedTable. Every public operation runs its body through
 * run(), which turns a thrown TableError into a false result, a LastError() and a call to the
 * error handler, and reports the table's repairs first; runMoving() also writes the pending change
 * before the body runs. Navigation builds a Landing by walking index entries (walkKeys) or record
 * numbers (walkRecords), then adopts it with land() or, when nothing qualifies, with
 * standPastEnd(). Edits stay in m_record, m_dirty and m_memos until commitPending() hands them to
 * the table as one Change. Appended records put aside by Hold() wait in m_held until commitHeld()
 * appends them all at once.
 */
#include "platform/table/DbServer.h"

#include "platform/table/SharedTable.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cstring>
#include <limits>

namespace {

// Used by deliver() only while no handler is installed.
Q_LOGGING_CATEGORY(lcTable, "orvex.table")

// Characters of memo text that held records keep in memory; past it their memos are
// written ahead of them.
constexpr qsizetype kHeldTextLimit = 1024 * 1024;

// One handler for every DbServer in the process, created on first use and empty by default, which
// makes deliver() log instead.
DbServer::ErrorHandler& errorHandler()
{
    static DbServer::ErrorHandler handler;
    return handler;
}

QString tablePath(const FileSpec& file)
{
    return TablePaths::tableFile(file);
}

} // namespace

QString DbError::text() const
{
    // For example "Seek on EMAIL.DBF: Seek needs a controlling order".
    return QStringLiteral("%1 on %2: %3").arg(operation, fileName, description);
}

// m_fileName is set from the path first, so a failure to open still names the file; after a
// successful open it takes the table's own name.
DbServer::DbServer(const FileSpec& file, bool shared, bool readOnly, const QString& driver, QObject* parent)
    : QObject(parent)
    , m_file(file)
    , m_fileName(QFileInfo(tablePath(file)).fileName())
    , m_readOnly(readOnly)
{
    // Any other driver leaves m_table null, so Used() is false. The name is compared without
    // regard to case.
    if (driver.compare(QLatin1String("DBFCDX"), Qt::CaseInsensitive) != 0) {
        report(QStringLiteral("Open"),
               QStringLiteral("the driver \"%1\" is not available; tables open with DBFCDX").arg(driver));
        return;
    }
    try {
        m_table = SharedTable::open(tablePath(file), shared, readOnly);
    } catch (const TableError& error) {
        report(QStringLiteral("Open"), error.message());
        return;
    }
    // Paired with detach() in Close().
    m_table->attach(this);
    m_fileName = m_table->fileName();
    // Damage the table mended while opening is reported under "Open".
    reportRepairs(QStringLiteral("Open"));
    m_generation = m_table->generation();
    // One flag per field, indexed like fields(), set by FieldPut.
    m_dirty.assign(std::size_t(m_table->fields().size()), false);
    m_record = m_table->blankRecord();
    // On an empty table goToEnd() stands past the end with both EOF and BOF set.
    static_cast<void>(GoTop()); // an empty table leaves the cursor past the end
}

DbServer::~DbServer()
{
    Close();
}

DbServer::ErrorHandler DbServer::SetErrorHandler(ErrorHandler handler)
{
    // Because errorHandler() is shared, this changes the handler of every cursor and returns the
    // previous one.
    return std::exchange(errorHandler(), std::move(handler));
}

void DbServer::report(const QString& operation, const QString& description) const
{
    // m_lastError is mutable, so const methods such as FieldGet and LastRec can report too.
    m_lastError = DbError{m_fileName, operation, description};
    deliver(m_lastError);
}

void DbServer::reportRepairs(const QString& operation) const
{
    // Each repair becomes its own error report with the same operation name.
    for (const QString& repair : m_table->takeRepairs())
        report(operation, repair);
}

void DbServer::deliver(const DbError& error)
{
    // An empty std::function tests false, so a cleared handler falls back to the log.
    if (errorHandler())
        errorHandler()(error);
    else
        qCWarning(lcTable).noquote() << error.text();
}

template <class Operation> bool DbServer::run(const QString& operation, Operation&& body)
{
    // A closed cursor only records the error. The handler is not called.
    if (!m_table) {
        m_lastError = DbError{m_fileName, operation, QStringLiteral("the table is not open")};
        return false;
    }
    try {
        const bool done = body();
        // Repairs are reported even when the body succeeds. On failure they come before the error,
        // so LastError() ends up holding the error itself.
        reportRepairs(operation);
        return done;
    } catch (const TableError& error) {
        reportRepairs(operation);
        report(operation, error.message());
        return false;
    }
}

// An operation that moves the cursor: a pending change is written first.
template <class Operation> bool DbServer::runMoving(const QString& operation, Operation&& body)
{
    return run(operation, [&] {
        // The commit runs inside run(), so a failed commit is reported under the moving
        // operation's name and the body does not run.
        commitPending();
        return body();
    });
}

// --- structure

int DbServer::FCount() const
{
    return m_table ? int(m_table->fields().size()) : 0;
}

QString DbServer::FieldName(int position) const
{
    // Also covers a closed table, since FCount() is 0 then.
    if (position < 1 || position > FCount())
        return {};
    return QString::fromLatin1(m_table->fields().at(position - 1).name);
}

int DbServer::FieldPos(const QString& name) const
{
    // An unknown name gives 0 only because fieldIndex returns -1 for it.
    return m_table ? m_table->header().fieldIndex(name) + 1 : 0;
}

DbFieldSpec DbServer::FieldSpec(const QString& name) const
{
    const int position = FieldPos(name);
    if (position == 0)
        return {};
    const DbfField& field = m_table->fields().at(position - 1);
    return DbFieldSpec{QString::fromLatin1(field.name), QChar::fromLatin1(field.type), field.length, field.decimals};
}

// --- order and scope

bool DbServer::SetOrder(const QString& tagName)
{
    return run(QStringLiteral("SetOrder"), [&] {
        // -1 means record-number order and is chosen by a blank name.
        int order = -1;
        if (!tagName.trimmed().isEmpty()) {
            order = m_table->tagIndex(tagName);
            // An unknown tag throws before anything changes, so the order, the scope and the
            // pending change stay as they were.
            if (order < 0)
                throw TableError(
                    QStringLiteral("there is no tag %1 for %2").arg(tagName.trimmed().toUpper(), m_fileName));
        }
        // The pending change is written under the old order. refreshKey() then rebuilds m_key for
        // the new order and drops the cached leaf.
        commitPending();
        m_order = order;
        ClearOrderScope();
        refreshKey();
        Q_EMIT contentsChanged();
        return true;
    });
}

QString DbServer::OrderName() const
{
    return isKeyOrder() && m_table ? m_table->index().tags()[std::size_t(m_order)].name : QString();
}

bool DbServer::OrderTopScope(const QString& top)
{
    return run(QStringLiteral("OrderTopScope"), [&] {
        if (!isKeyOrder())
            throw TableError(QStringLiteral("a scope needs a controlling order"));
        // Scopes are stored as encoded bytes, because belowTop and aboveBottom compare them byte
        // for byte with index keys.
        m_top = m_table->codec().encode(top);
        m_hasTop = true;
        Q_EMIT contentsChanged();
        return true;
    });
}

bool DbServer::OrderBottomScope(const QString& bottom)
{
    return run(QStringLiteral("OrderBottomScope"), [&] {
        if (!isKeyOrder())
            throw TableError(QStringLiteral("a scope needs a controlling order"));
        m_bottom = m_table->codec().encode(bottom);
        m_hasBottom = true;
        Q_EMIT contentsChanged();
        return true;
    });
}

bool DbServer::InScope() const
{
    if (!m_table || m_eof)
        return false;
    // An appended record has no index key yet, so it counts as in scope.
    if (!isKeyOrder() || m_appending)
        return true;
    return !belowTop(m_key.constData()) && !aboveBottom(m_key.constData());
}

QVariant DbServer::OrderTopScope() const
{
    return m_hasTop ? QVariant(m_table->codec().decode(m_top.constData(), m_top.size())) : QVariant();
}

QVariant DbServer::OrderBottomScope() const
{
    return m_hasBottom ? QVariant(m_table->codec().decode(m_bottom.constData(), m_bottom.size())) : QVariant();
}

void DbServer::ClearOrderScope()
{
    // The signal is emitted only when a scope was actually removed.
    const bool had = m_hasTop || m_hasBottom;
    m_top.clear();
    m_bottom.clear();
    m_hasTop = m_hasBottom = false;
    if (had)
        Q_EMIT contentsChanged();
}

// --- navigation

bool DbServer::belowTop(const char* key) const
{
    // Only the first n bytes are compared, where n is the shorter of the scope and the tag's key
    // length. With top "SM", the key "SMITH" compares equal and is not below; a scope longer than
    // the key is cut to the key's length.
    if (!m_hasTop)
        return false;
    const int n = std::min(int(m_top.size()), m_table->index().tags()[std::size_t(m_order)].keyLength);
    return std::memcmp(key, m_top.constData(), std::size_t(n)) < 0;
}

bool DbServer::aboveBottom(const char* key) const
{
    if (!m_hasBottom)
        return false;
    const int n = std::min(int(m_bottom.size()), m_table->index().tags()[std::size_t(m_order)].keyLength);
    // With bottom "SM", "SMITH" compares equal and stays inside, while "SN" is above. So the same
    // text as top and bottom selects the keys that begin with it.
    return std::memcmp(key, m_bottom.constData(), std::size_t(n)) > 0;
}

// Walks the entries from (leaf, index) in one direction. It stops at the first key past the far
// scope limit, since entries are sorted and nothing after it can qualify. It passes over keys on
// the near side of the scope, records readRecord cannot read, and records whose first byte is the
// deletion mark '*'. Returns an empty Landing when it runs off the order.
DbServer::Landing DbServer::walkKeys(bool forward, std::shared_ptr<CdxNode> leaf, int index)
{
    CdxIndex& cdx = m_table->index();
    CdxPosition position{std::move(leaf), index};
    Landing landing;
    while (position.valid()) {
        const char* key = position.key();
        if (forward ? aboveBottom(key) : belowTop(key))
            break;
        if (!(forward ? belowTop(key) : aboveBottom(key)) && m_table->readRecord(position.recNo(), landing.record) &&
            landing.record.at(0) != '*') {
            landing.found = true;
            landing.recNo = position.recNo();
            // The leaf and index are kept so that step() can continue from this entry without a
            // new search.
            landing.key = QByteArray(key, position.leaf->keyLength);
            landing.leaf = position.leaf;
            landing.index = position.index;
            return landing;
        }
        if (forward)
            cdx.next(position);
        else
            cdx.previous(position);
    }
    return {};
}

DbServer::Landing DbServer::walkRecords(bool forward, quint32 from)
{
    const quint32 count = m_table->recordCount();
    Landing landing;
    // The counter is qint64, so a start outside 1..count ends the loop at once and returns an
    // empty Landing.
    for (qint64 recNo = from; recNo >= 1 && recNo <= qint64(count); recNo += forward ? 1 : -1) {
        if (m_table->readRecord(quint32(recNo), landing.record) && landing.record.at(0) != '*') {
            landing.found = true;
            landing.recNo = quint32(recNo);
            return landing;
        }
    }
    return {};
}

DbServer::Landing DbServer::walkFromTop()
{
    if (!isKeyOrder())
        return walkRecords(true, 1);
    CdxIndex& cdx = m_table->index();
    // lowerBound positions on the first key not less than the top prefix.
    const CdxPosition start =
        m_hasTop ? cdx.lowerBound(m_order, m_top.constData(), int(m_top.size())) : cdx.first(m_order);
    return walkKeys(true, start.leaf, start.index);
}

DbServer::Landing DbServer::walkFromBottom()
{
    if (!isKeyOrder())
        return walkRecords(false, m_table->recordCount());
    CdxIndex& cdx = m_table->index();
    CdxPosition start;
    // upperBound gives the first key past the bottom prefix; one step back is the last key within
    // it. When nothing lies past it, the walk starts at the order's last entry.
    if (m_hasBottom)
        start = cdx.upperBound(m_order, m_bottom.constData(), int(m_bottom.size()));
    if (start.valid())
        cdx.previous(start);
    else
        start = cdx.last(m_order);
    return walkKeys(false, start.leaf, start.index);
}

// One record forward or back from the place the cursor stands on.
DbServer::Landing DbServer::step(bool forward)
{
    // Record order steps to the neighbouring number; walkRecords skips deleted records from there.
    if (!isKeyOrder())
        return walkRecords(forward, forward ? m_recNo + 1 : m_recNo - 1);
    CdxIndex& cdx = m_table->index();
    CdxPosition position;
    // The cached leaf is reused only if the index version is unchanged since the landing, the
    // index is in range, and the entry still holds this record. Otherwise the entry is searched
    // again by key and record number.
    if (m_leaf && m_leafVersion == cdx.version() && m_leafIndex >= 0 && m_leafIndex < m_leaf->count() &&
        m_leaf->recNos[std::size_t(m_leafIndex)] == m_recNo) {
        position = CdxPosition{m_leaf, m_leafIndex};
    } else {
        position = cdx.find(m_order, m_key.constData(), m_recNo);
        // The whole (key, record number) pair must match for the cursor to still be on its own
        // entry.
        const bool onIt = position.valid() && CdxPage::compare(position.key(), position.recNo(), m_key.constData(),
                                                               m_recNo, int(m_key.size())) == 0;
        if (!onIt) {
            // The record's entry is gone: the entry found is already the next one.
            if (forward)
                return walkKeys(true, position.leaf, position.index);
            // Going back from a vanished entry, the predecessor of the found one is the target, or
            // the order's last entry when find ran past the end.
            if (position.valid())
                cdx.previous(position);
            else
                position = cdx.last(m_order);
            return walkKeys(false, position.leaf, position.index);
        }
    }
    // The cursor's own entry is left behind before walking.
    if (forward)
        cdx.next(position);
    else
        cdx.previous(position);
    return walkKeys(forward, position.leaf, position.index);
}

// The key fields are taken only in key order. In record order the cached leaf is left as it is and
// is never used.
void DbServer::land(Landing& landing)
{
    m_recNo = landing.recNo;
    m_record = landing.record;
    m_eof = m_bof = false;
    if (isKeyOrder()) {
        m_key = landing.key;
        m_leaf = landing.leaf;
        m_leafIndex = landing.index;
        m_leafVersion = m_table->index().version();
    }
    Q_EMIT positionChanged();
}

void DbServer::standPastEnd()
{
    // Past the end, RecNo() is LastRec() + 1 and every field reads blank.
    m_recNo = m_table->recordCount() + 1;
    m_record = m_table->blankRecord();
    m_key.clear();
    m_leaf.reset();
    m_eof = true;
    m_bof = false;
    Q_EMIT positionChanged();
}

void DbServer::refreshKey()
{
    // The cached leaf is dropped because the record's key may have changed. keyOf builds the key
    // from the cursor's copy of the record.
    m_leaf.reset();
    if (isKeyOrder() && !m_eof)
        m_table->keyOf(m_order, m_record, m_key);
    else
        m_key.clear();
}

bool DbServer::GoTop()
{
    return goToEnd(QStringLiteral("GoTop"), &DbServer::walkFromTop);
}

bool DbServer::GoBottom()
{
    return goToEnd(QStringLiteral("GoBottom"), &DbServer::walkFromBottom);
}

// walk is a member-function pointer, walkFromTop or walkFromBottom. An empty result sets BOF as
// well as EOF.
bool DbServer::goToEnd(const QString& operation, Landing (DbServer::*walk)())
{
    return runMoving(operation, [&] {
        Landing landing = m_table->navigate([&] { return (this->*walk)(); });
        if (!landing.found) {
            standPastEnd();
            m_bof = true;
            return false;
        }
        land(landing);
        return true;
    });
}

bool DbServer::Skip(qint64 n)
{
    if (n == 0) {
        // Skip(0) uses run(), not runMoving(), so pending changes are not committed. The file's
        // bytes are merged with the fields this cursor changed.
        return run(QStringLiteral("Skip"), [&] {
            if (!m_eof && !m_appending) {
                QByteArray record;
                if (m_table->readRecord(m_recNo, record)) {
                    // Keep what this cursor changed and has not committed yet.
                    for (int f = 0; f < int(m_dirty.size()); ++f) {
                        if (!m_dirty[std::size_t(f)])
                            continue;
                        const DbfField& field = m_table->fields().at(f);
                        std::memcpy(record.data() + field.offset, m_record.constData() + field.offset,
                                    std::size_t(field.length));
                    }
                    m_record = record;
                    // Other cursors may have changed the record on file, so its key is rebuilt.
                    refreshKey();
                }
            }
            Q_EMIT contentsChanged();
            return true;
        });
    }
    return runMoving(QStringLiteral("Skip"), [&] {
        const bool forward = n > 0;
        // Skipping forward from past the end fails without moving.
        if (forward && m_eof)
            return false;
        for (qint64 i = 0; i < (forward ? n : -n); ++i) {
            // From past the end, a backward step lands on the last record in scope, so Skip(-1)
            // there reaches the last record.
            Landing landing = m_table->navigate([&] { return m_eof ? walkFromBottom() : step(forward); });
            if (landing.found) {
                land(landing);
                continue;
            }
            if (forward) {
                standPastEnd();
                return false;
            }
            // Back past the first record: stand on the first one, BOF set.
            Landing top = m_table->navigate([&] { return walkFromTop(); });
            if (top.found)
                land(top);
            else
                standPastEnd();
            // BOF is set even when the table has no record to stand on.
            m_bof = true;
            return false;
        }
        return true;
    });
}

bool DbServer::Seek(const QString& key)
{
    return runMoving(QStringLiteral("Seek"), [&] {
        if (!isKeyOrder())
            throw TableError(QStringLiteral("Seek needs a controlling order"));
        const int keyLength = m_table->index().tags()[std::size_t(m_order)].keyLength;
        QByteArray prefix = m_table->codec().encode(key);
        // Example with key length 10: "SMITH" followed by 7 blanks is 12 bytes; the 2 extra bytes
        // are blanks, so the prefix is cut to 10. Tabs are refused separately because trimmed()
        // removes them as whitespace.
        if (prefix.size() > keyLength) {
            // Blanks past the key's length match its padding; anything else cannot match.
            if (!prefix.mid(keyLength).trimmed().isEmpty() || prefix.mid(keyLength).contains('\t')) {
                standPastEnd();
                return false;
            }
            prefix.truncate(keyLength);
        }
        Landing landing = m_table->navigate([&] {
            CdxIndex& cdx = m_table->index();
            // Scans the entries that begin with the prefix from the first one not less than it,
            // skipping those below the top scope and stopping at the first above the bottom.
            CdxPosition position = cdx.lowerBound(m_order, prefix.constData(), int(prefix.size()));
            Landing found;
            while (position.valid() &&
                   std::memcmp(position.key(), prefix.constData(), std::size_t(prefix.size())) == 0) {
                if (aboveBottom(position.key()))
                    break;
                if (!belowTop(position.key())) {
                    // walkKeys also passes over deleted or unreadable records, so its result must
                    // be checked again for the prefix.
                    found = walkKeys(true, position.leaf, position.index);
                    if (!found.found ||
                        std::memcmp(found.key.constData(), prefix.constData(), std::size_t(prefix.size())) != 0)
                        return Landing{};
                    return found;
                }
                cdx.next(position);
            }
            return Landing{};
        });
        if (!landing.found) {
            standPastEnd();
            return false;
        }
        land(landing);
        return true;
    });
}

bool DbServer::GoTo(qint64 recNo)
{
    return runMoving(QStringLiteral("GoTo"), [&] {
        Landing landing;
        // Deleted records are not refused here. The landing has no leaf, so the next step()
        // searches the index by key.
        if (recNo < 1 || recNo > qint64(m_table->recordCount()) ||
            !m_table->readRecord(quint32(recNo), landing.record)) {
            standPastEnd();
            return false;
        }
        landing.found = true;
        landing.recNo = quint32(recNo);
        if (isKeyOrder())
            m_table->keyOf(m_order, landing.record, landing.key);
        land(landing);
        return true;
    });
}

quint64 DbServer::Generation() const
{
    return m_table ? m_table->generation() : 0;
}

qint64 DbServer::RenumberedRecNo(qint64 recNo, quint64 generation) const
{
    // A number that does not fit a record number gives 0.
    if (!m_table || recNo < 1 || recNo > std::numeric_limits<quint32>::max())
        return 0;
    return m_table->renumbered(quint32(recNo), generation);
}

qint64 DbServer::LastRec() const
{
    if (!m_table)
        return 0;
    // recordCount may throw. The error is reported and 0 is returned.
    try {
        return m_table->recordCount();
    } catch (const TableError& error) {
        report(QStringLiteral("LastRec"), error.message());
        return 0;
    }
}

// --- fields

QVariant DbServer::FieldGet(const QString& name) const
{
    const int position = FieldPos(name);
    if (position == 0) {
        if (m_table)
            report(QStringLiteral("FieldGet"), QStringLiteral("%1 has no field %2").arg(m_fileName, name));
        return {};
    }
    const int field = position - 1;
    const DbfField& definition = m_table->fields().at(field);
    // Decoded from the cursor's copy, so uncommitted FieldPut values are what is read.
    if (definition.type != 'M')
        return Dbf::decode(definition, m_record.constData(), m_table->codec());
    // A pending memo text wins over the one stored for the record.
    const auto pending = m_memos.find(field);
    if (pending != m_memos.end())
        return pending->second;
    try {
        return m_table->memoText(m_record, field);
    } catch (const TableError& error) {
        report(QStringLiteral("FieldGet"), error.message());
        return {};
    }
}

bool DbServer::FieldPut(const QString& name, const QVariant& value)
{
    return run(QStringLiteral("FieldPut"), [&] {
        const int position = FieldPos(name);
        if (position == 0)
            throw TableError(QStringLiteral("%1 has no field %2").arg(m_fileName, name));
        // The checks run in this order: unknown field, read-only cursor, no current record. An
        // appended record counts as current.
        if (m_readOnly)
            throw TableError(QStringLiteral("%1 is open for reading only").arg(m_fileName));
        if (m_eof && !m_appending)
            throw TableError(QStringLiteral("there is no current record"));
        const int field = position - 1;
        const DbfField& definition = m_table->fields().at(field);
        // Memo text waits in m_memos; the record bytes are left as they are until the commit.
        if (definition.type == 'M')
            m_memos[field] = value.toString();
        else
            Dbf::encode(definition, value, m_record.data(), m_table->codec());
        // Memo fields are flagged too, so the commit knows to write them.
        m_dirty[std::size_t(field)] = true;
        return true;
    });
}

// --- changes

bool DbServer::hasPending() const
{
    // An appended record is pending even with no field changed, so a blank append still commits.
    if (m_appending || !m_memos.empty())
        return true;
    for (bool dirty : m_dirty) {
        if (dirty)
            return true;
    }
    return false;
}

void DbServer::clearPending()
{
    m_appending = false;
    m_dirty.assign(m_dirty.size(), false);
    m_memos.clear();
}

void DbServer::commitPending()
{
    if (!hasPending())
        return;
    SharedTable::Change change;
    // recNo 0 asks for a new record. The number commit returns becomes the current one, and the
    // record is taken back as the table left it.
    change.recNo = m_appending ? 0 : m_recNo;
    change.record = m_record;
    change.dirty = m_dirty;
    change.memos = m_memos;
    m_recNo = m_table->commit(change);
    m_record = change.record;
    m_eof = m_bof = false;
    clearPending();
    refreshKey();
    Q_EMIT contentsChanged();
}

bool DbServer::Append()
{
    return runMoving(QStringLiteral("Append"), [&] {
        if (m_readOnly)
            throw TableError(QStringLiteral("%1 is open for reading only").arg(m_fileName));
        // RecNo() stays 0 until the commit numbers the record.
        m_record = m_table->blankRecord();
        m_recNo = 0;
        m_key.clear();
        m_leaf.reset();
        m_eof = m_bof = false;
        m_appending = true;
        Q_EMIT positionChanged();
        return true;
    });
}

void DbServer::DiscardChanges()
{
    if (!m_table)
        return;
    // The flag is saved because clearPending() resets it.
    const bool appended = m_appending;
    clearPending();
    if (appended)
        standPastEnd();
    else if (!m_eof)
        static_cast<void>(GoTo(m_recNo)); // a failed read is reported like any other
}

void DbServer::commitHeld()
{
    if (m_held.empty())
        return;
    // The held records are moved into changes and m_held is emptied before appending.
    std::vector<SharedTable::Change> changes(m_held.size());
    for (std::size_t i = 0; i < m_held.size(); ++i) {
        changes[i].record = std::move(m_held[i].record);
        changes[i].memos = std::move(m_held[i].memos);
    }
    m_held.clear();
    m_heldText = 0;
    try {
        m_table->appendAll(changes);
    } catch (...) {
        // What did not reach the table is held for the next commit.
        for (SharedTable::Change& change : changes) {
            // A change still carrying recNo 0 did not reach the table, so it is held again and its
            // memo text counted again.
            if (change.recNo != 0)
                continue;
            for (const auto& [field, text] : change.memos)
                m_heldText += text.size();
            m_held.push_back({std::move(change.record), std::move(change.memos)});
        }
        // Rethrown so that run() reports the failure.
        throw;
    }
    Q_EMIT contentsChanged();
}

bool DbServer::Commit()
{
    return run(QStringLiteral("Commit"), [&] {
        commitHeld();
        commitPending();
        return true;
    });
}

bool DbServer::Hold()
{
    return run(QStringLiteral("Hold"), [&] {
        if (!m_appending)
            throw TableError(QStringLiteral("there is no appended record to hold"));
        // The limit is checked before this record's text is added, so the held text may pass it by
        // one record's memos. With 1,048,000 characters held and 5,000 more, nothing is written
        // now (still under 1,048,576); the next Hold writes them.
        if (m_heldText >= kHeldTextLimit)
            writeHeldMemos();
        for (const auto& [field, text] : m_memos)
            m_heldText += text.size();
        // The record and memos are moved in. clearPending() then resets the append flag and the
        // dirty flags.
        m_held.push_back({std::move(m_record), std::move(m_memos)});
        clearPending();
        // Standing past the end also gives the cursor a fresh blank record.
        standPastEnd();
        return true;
    });
}

void DbServer::DropHeld()
{
    // Memo text already written ahead is left where it is.
    m_held.clear();
    m_heldText = 0;
}

// Memo values that no record points to yet are seen by nobody: the held records' texts go
// to the memo file now, and the records keep only where they are.
void DbServer::writeHeldMemos()
{
    // On failure both records and memos are moved back. On success only the records come back and
    // the texts are dropped, which is why m_heldText drops to 0.
    std::vector<SharedTable::Change> changes(m_held.size());
    for (std::size_t i = 0; i < m_held.size(); ++i) {
        changes[i].record = std::move(m_held[i].record);
        changes[i].memos = std::move(m_held[i].memos);
    }
    try {
        m_table->writeMemos(changes);
    } catch (...) {
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            m_held[i].record = std::move(changes[i].record);
            m_held[i].memos = std::move(changes[i].memos);
        }
        throw;
    }
    for (std::size_t i = 0; i < m_held.size(); ++i)
        m_held[i].record = std::move(changes[i].record);
    m_heldText = 0;
}

bool DbServer::Delete()
{
    return runMoving(QStringLiteral("Delete"), [&] {
        // runMoving has already committed an appended record, so it has a number by now.
        if (m_eof)
            throw TableError(QStringLiteral("there is no current record"));
        m_table->setDeleted(m_recNo, true);
        // The cursor's copy carries the mark too, so Deleted() is true without reading the record
        // again.
        m_record[0] = '*';
        Q_EMIT contentsChanged();
        return true;
    });
}

bool DbServer::Deleted() const
{
    // Guards against an empty record copy.
    return !m_eof && !m_record.isEmpty() && m_record.at(0) == '*';
}

bool DbServer::Pack()
{
    return run(QStringLiteral("Pack"), [&] {
        // This cursor's held records go first, then commitAll on the table, then the pack.
        commitHeld();
        m_table->commitAll();
        m_table->pack();
        return true;
    });
}

// Record numbers from before the pack mean nothing now, so pending edits and the cached leaf are
// dropped and the cursor stands on the first record.
void DbServer::tableRenumbered()
{
    m_generation = m_table->generation();
    clearPending();
    m_leaf.reset();
    try {
        Landing landing = m_table->navigate([&] { return walkFromTop(); });
        if (landing.found)
            land(landing);
        else
            standPastEnd();
    } catch (const TableError& error) {
        // A failure here is reported as part of the pack.
        report(QStringLiteral("Pack"), error.message());
    }
    Q_EMIT contentsChanged();
}

bool DbServer::FlushToDisk()
{
    return run(QStringLiteral("FlushToDisk"), [&] {
        commitHeld();
        commitPending();
        // The flush comes after both commits, so it covers them.
        m_table->flushToDisk();
        return true;
    });
}

void DbServer::Close()
{
    if (!m_table)
        return;
    // The result is ignored because errors are already reported. The table is detached even when
    // the commit fails.
    run(QStringLiteral("Close"), [&] {
        commitHeld();
        commitPending();
        return true;
    });
    m_table->detach(this);
    m_table.reset();
    m_leaf.reset();
    // After closing, Eof() is true, matching an unopened cursor.
    m_eof = true;
}
