#pragma once

#include "platform/Export.h"
#include "platform/table/DbTypes.h"
#include "platform/table/FileNameAndPath.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class SharedTable;
struct CdxNode;

// A cursor on a dBase table with its FPT memo file and its structural CDX compound
// index, in the FoxPro format that other xBase programs read and write (driver
// "DBFCDX").
//
// Sharing. Several DbServer objects on the same file in one process are cursors over
// one open table: each has its own current record, order and scope, and each sees the
// others' appends and writes as soon as they are committed. Other processes may have
// the table open too (shared use); appends and writes lock the usual xBase bytes.
//
// Current record. A cursor stands on one record, or past the end (Eof() true, RecNo()
// is LastRec() + 1 and every field reads blank). Navigation walks the controlling
// order within its scope, or record-number order when no order is set, and always
// skips records marked deleted.
//
// Changes. FieldPut changes the cursor's copy of the current record; Commit writes it
// (only the fields this cursor changed, so two cursors changing different fields of one
// record do not undo each other). Moving to another record, Append, Pack and Close
// commit first. A new record can also be held back (Hold) so that the next Commit writes
// many in one go. Commit writes the memo text first, then the record, then the index
// entries, so a process killed at any point never leaves a record pointing at a missing
// memo or an index entry pointing past the table; an index left behind by such a crash
// is noticed at the next use and rebuilt from the table. When Commit returns the data
// has reached the operating system; FlushToDisk() makes sure it survives a power loss.
//
// Errors. Operations return false (or an empty value) when they fail, keep the failure
// in LastError() and pass it to the error handler (SetErrorHandler), which by default
// writes it to the log; the host installs one that shows it to the user. A constructor
// that cannot open the table leaves the object closed (Used() false) and reports why,
// naming the file: missing table, memo file or index, damaged header, a tag whose key
// expression is not supported.
//
// Damaged files. A damage that can be mended without touching the records is mended
// and reported once, through the same handler, by the operation that met it: a record
// count in the header that disagrees with the file's size is corrected (the size
// decides; nothing is ever cut off), an index whose pages are found damaged (pointers
// out of the file, pages that lead in a circle) or that does not match the table's
// records is rebuilt from the table. Any other damage is an error naming the file;
// records are never rewritten to repair anything.
//
// Notification. Views bound to a cursor connect to positionChanged() (the cursor moved
// to another record) and contentsChanged() (what they show may be stale: Skip(0), a
// commit, a delete, a pack, another order or scope).
//
// One thread: every DbServer of a table is used on the thread that opened it.
class ORVEX_EXPORT DbServer : public QObject
{
    Q_OBJECT

public:
    // The descriptive label of a server: its name, caption and help context.
    struct Label
    {
        QString name;
        QString caption;
        QString helpContext;
    };

    using ErrorHandler = std::function<void(const DbError&)>;

    // Opens the table file.FullPath(). shared: other cursors and programs may use the
    // table at the same time (false: nobody else may have it open). readOnly: nothing
    // can be written through this cursor. driver: "DBFCDX", the only one there is.
    explicit DbServer(const FileSpec& file, bool shared = true, bool readOnly = false,
                      const QString& driver = QStringLiteral("DBFCDX"), QObject* parent = nullptr);
    // Commits the held records and a pending change and closes the cursor.
    ~DbServer() override;

    // Creates a new, empty table with its memo file (when a field is a memo) and its
    // compound index holding the given tags. Refuses to replace an existing table.
    // Returns false and reports the error when the definition or the files fail.
    [[nodiscard]] static bool Create(const FileSpec& file, const QList<DbFieldSpec>& fields,
                                     const QList<DbTagSpec>& tags, DbCodePage codePage = DbCodePage::Utf8);

    // Installs the error handler for every DbServer and returns the one it replaces;
    // an empty handler restores the default (the log).
    static ErrorHandler SetErrorHandler(ErrorHandler handler);

    bool Used() const { return m_table != nullptr; }
    // The table's file name, e.g. "EMAIL.DBF".
    QString FileName() const { return m_fileName; }
    // The file name and folder the table was opened with, to open more cursors on it.
    FileSpec File() const { return m_file; }
    const Label& GetLabel() const { return m_label; }
    void SetLabel(const Label& label) { m_label = label; }
    DbError LastError() const { return m_lastError; }

    // --- structure
    int FCount() const;
    // Name of field 1..FCount(), upper case; empty when out of range.
    QString FieldName(int position) const;
    // Position 1..FCount() of a field by name (any case); 0 when there is none.
    int FieldPos(const QString& name) const;
    // The definition of a field by name; an empty name when there is none.
    DbFieldSpec FieldSpec(const QString& name) const;

    // --- order and scope
    // Makes a tag of the compound index the controlling order; an empty name selects
    // record-number order. The cursor keeps its record; any scope is cleared.
    [[nodiscard]] bool SetOrder(const QString& tagName);
    // Name of the controlling tag; empty for record-number order.
    QString OrderName() const;
    // Limits navigation to keys from top on / up to bottom. Both are compared with as
    // many leading bytes of the key as they have, so giving both the same text limits
    // navigation to the records whose key begins with it. Takes effect at the next
    // GoTop, GoBottom, Skip or Seek; needs a controlling order.
    [[nodiscard]] bool OrderTopScope(const QString& top);
    [[nodiscard]] bool OrderBottomScope(const QString& bottom);
    void ClearOrderScope();
    // True when the cursor stands on a record within the scope (any record when no
    // scope is set); false past the end.
    bool InScope() const;
    // The scope values in force; an invalid QVariant when there is none.
    QVariant OrderTopScope() const;
    QVariant OrderBottomScope() const;

    // --- navigation
    // First / last record of the order within the scope; Eof() when there is none.
    [[nodiscard]] bool GoTop();
    [[nodiscard]] bool GoBottom();
    // Moves n records forward (n < 0: back) in the order within the scope. Past the
    // last record the cursor stands past the end (Eof()); before the first it stands on
    // the first record with BOF() true. Skip(0) reads the current record again from the
    // file and tells bound views to show its present values (contentsChanged()).
    [[nodiscard]] bool Skip(qint64 n = 1);
    // True when the cursor stands past the last record (EOF is the C library's macro).
    bool Eof() const { return m_eof; }
    // True after Skip moved back past the first record, and in an empty view.
    bool BOF() const { return m_bof; }
    // Positions on the first record, in the controlling order within the scope, whose
    // key begins with the text (byte for byte, so upper and lower case differ). False
    // when there is none: the cursor then stands past the end.
    [[nodiscard]] bool Seek(const QString& key);

    // --- record number
    // Number of the current record: stable until the table is packed. 0 while an
    // appended record has not been committed yet (Commit gives it its number).
    qint64 RecNo() const { return m_recNo; }
    // Same as GoTo.
    [[nodiscard]] bool SetRecNo(qint64 recNo) { return GoTo(recNo); }
    // Positions on record recNo, also when it is marked deleted; false (cursor past the
    // end) when there is no such record.
    [[nodiscard]] bool GoTo(qint64 recNo);
    // Number of records in the table, deleted ones included.
    qint64 LastRec() const;
    // Changes with every pack of the table in this process (packing needs the table alone,
    // so no other program renumbers it while it is open here).
    quint64 Generation() const;
    // The number now of the record that was recNo when Generation() was generation; 0 when
    // that record was packed away since, or too many packs ago to follow.
    qint64 RenumberedRecNo(qint64 recNo, quint64 generation) const;

    // --- fields
    // Value of a field of the current record: C as a QString padded with blanks to the
    // field width, D as a QDate (invalid when empty), L as bool, N as qint64 without
    // decimals and double with them, M as a QString of any length. An invalid QVariant
    // for an unknown field and for a memo that cannot be read (the error is reported).
    QVariant FieldGet(const QString& name) const;
    // Changes a field of the current record (or of the appended one). Text longer
    // than a character field is cut to its width; a number that does not fit is
    // refused. Written by Commit.
    [[nodiscard]] bool FieldPut(const QString& name, const QVariant& value);

    // --- changes
    // Starts a new blank record, which becomes current; Commit adds it to the table.
    [[nodiscard]] bool Append();
    // Writes the pending changes of the current record (memos, record, index), after the
    // held records.
    [[nodiscard]] bool Commit();
    // Holds the appended record (Append, then FieldPut) back, and stands past the end: the
    // next Commit, FlushToDisk or Close writes every held record in one go, the memos of all
    // first, then the records, then their index entries. (When the held memo texts grow
    // large, they are written ahead, where nothing points to them yet.) Until then no
    // cursor and no other program sees them. A held record that a failed commit could not add to the table stays
    // held for the next one. False when the current record is not an appended one.
    [[nodiscard]] bool Hold();
    // The number of records held back.
    qsizetype HeldCount() const { return qsizetype(m_held.size()); }
    // Forgets the held records: they never reach the table (memo texts written ahead for
    // them are left unused, until a pack).
    void DropHeld();
    // Drops the pending changes of the current record: an appended record that was not
    // committed is gone (the cursor stands past the end), a changed one reads as it is on
    // disk again.
    void DiscardChanges();
    // Marks the current record deleted: every walk skips it from now on, and Pack
    // removes it. The cursor stays on it.
    [[nodiscard]] virtual bool Delete();
    // True when the current record is marked deleted.
    bool Deleted() const;
    // Removes the records marked deleted, renumbering the rest, compacting the memo
    // file and rebuilding every tag. Works through new files and a rename, so a crash
    // leaves either the old or the new table whole. Needs the table to be open in no
    // other program. Every cursor on the table then stands on the first record.
    [[nodiscard]] bool Pack();
    // Forces memo file, table and index to the disk (in that order), for flows that
    // must know the data survives a power loss. Commits the held records and a pending
    // change first.
    [[nodiscard]] bool FlushToDisk();
    // Commits the held records and a pending change and closes the cursor; Used() is false
    // afterwards.
    void Close();

Q_SIGNALS:
    // The cursor moved to another record (or past the end).
    void positionChanged();
    // Bound views should read what they show again.
    void contentsChanged();

private:
    friend class SharedTable;
    void tableRenumbered();

    template <class Operation> bool run(const QString& operation, Operation&& body);
    template <class Operation> bool runMoving(const QString& operation, Operation&& body);
    void report(const QString& operation, const QString& description) const;
    // Reports what the table found damaged and repaired, as errors of the operation.
    void reportRepairs(const QString& operation) const;
    // Hands an error to the installed handler, or to the log.
    static void deliver(const DbError& error);
    bool isKeyOrder() const { return m_order >= 0; }
    void commitPending();
    void commitHeld();
    void writeHeldMemos();
    bool hasPending() const;
    void clearPending();

    // Where a navigation lands; taken by land() once the walk is done.
    struct Landing
    {
        bool found = false;
        quint32 recNo = 0;
        QByteArray record;
        QByteArray key;
        std::shared_ptr<CdxNode> leaf;
        int index = -1;
    };
    void land(Landing& landing);
    void standPastEnd();
    // GoTop and GoBottom: lands where walk leads, or past the end with BOF() set.
    bool goToEnd(const QString& operation, Landing (DbServer::*walk)());
    Landing walkFromTop();
    Landing walkFromBottom();
    Landing step(bool forward);
    Landing walkKeys(bool forward, std::shared_ptr<CdxNode> leaf, int index);
    Landing walkRecords(bool forward, quint32 from);
    bool belowTop(const char* key) const;
    bool aboveBottom(const char* key) const;
    void refreshKey();

    std::shared_ptr<SharedTable> m_table;
    FileSpec m_file;
    QString m_fileName;
    Label m_label;
    mutable DbError m_lastError;
    bool m_readOnly = false;

    int m_order = -1;
    QByteArray m_top;
    QByteArray m_bottom;
    bool m_hasTop = false;
    bool m_hasBottom = false;

    quint32 m_recNo = 0;
    bool m_eof = true;
    bool m_bof = true;
    QByteArray m_record;
    QByteArray m_key; // the current record's key in the controlling order
    std::shared_ptr<CdxNode> m_leaf;
    int m_leafIndex = -1;
    quint64 m_leafVersion = 0;
    quint64 m_generation = 0;

    bool m_appending = false;
    std::vector<bool> m_dirty;
    std::map<int, QString> m_memos;
    // Appended records held back for the next commit: their bytes and memo texts by field.
    struct HeldRecord
    {
        QByteArray record;
        std::map<int, QString> memos;
    };
    std::vector<HeldRecord> m_held;
    qsizetype m_heldText = 0; // characters of memo text the held records keep
};
