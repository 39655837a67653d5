#pragma once

#include "platform/table/CdxPage.h"
#include "platform/table/KeyExpression.h"
#include "platform/table/TableError.h"
#include "platform/table/TableFile.h"

#include <QByteArray>
#include <QString>

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

// One tag of the compound index.
struct CdxTag
{
    QString name;
    quint32 headerOffset = 0;
    quint32 root = 0;
    int keyLength = 0;
    KeyExpression expression;
};

// A place in a tag: a leaf page and an entry in it. Not valid past either end.
struct CdxPosition
{
    std::shared_ptr<CdxNode> leaf;
    int index = -1;

    bool valid() const { return leaf && index >= 0 && index < leaf->count(); }
    const char* key() const { return leaf->key(index); }
    quint32 recNo() const { return leaf->recNos[std::size_t(index)]; }
};

// The sorted keys of one tag, ready to be written as a new tree.
struct CdxTagContent
{
    QString name;
    QString expression;
    int keyLength = 0;
    QByteArray keys; // keyLength bytes per entry, in index order
    std::vector<quint32> recNos;

    int count() const { return int(recNos.size()); }
    // Sorts the entries by key, then record number.
    void sort();
};

// The compound index file (.CDX): a compound header, a tag directory and per tag a
// header and a B+ tree of 512-byte pages. Decoded pages are cached; the caller keeps
// the cache honest with the change counter (see state() and reload()).
//
// Only the standard fields are used, so that every xBase program can share the index:
// each writer bumps the change counter when it is done, and the tag headers never move.
class CdxIndex
{
public:
    // The byte that other xBase programs lock while they read (shared) or change
    // (exclusive) index pages.
    static constexpr qint64 LockByte = 0x7FFFFFFE;

    struct State
    {
        quint32 counter = 0; // bumped by every writer when it is done
        bool current = true; // the file's header is the one the cache was built on
    };

    CdxIndex() = default;
    // Reads the structure of an existing index; throws when it is damaged or when a
    // tag uses something this engine cannot maintain (FOR, UNIQUE, DESCENDING, an
    // unsupported key expression).
    CdxIndex(TableFile file, const QVector<DbfField>& fields);

    TableFile& file() { return m_file; }
    const std::vector<CdxTag>& tags() const { return m_tags; }
    int tagIndex(const QString& name) const;

    // The header as last read or written.
    State state() const;
    // Reads the compound header from the file and returns its state; the cache is kept.
    State readState();
    // Drops every cached page and reads the header, the directory and the tag headers
    // again.
    void reload(const QVector<DbfField>& fields);
    // Changes whenever positions taken earlier may no longer be right; never the same
    // for two index objects, so a position taken on one is never taken for the other's.
    quint64 version() const { return m_version; }

    // While set, a page that is not cached is read under a shared lock after checking
    // that no other process changed the index; when one did, StaleCache is thrown.
    void setGuardedReads(bool guarded) { m_guardedReads = guarded; }
    struct StaleCache
    { };
    // Damaged pages met on the way: a pointer outside the file, pages that lead round in
    // a circle or hold their entries out of order, a page that cannot be decoded. The
    // tags are known, so the index can be rebuilt from the table.
    class Damaged : public TableError
    {
    public:
        using TableError::TableError;
    };

    // --- navigation
    CdxPosition first(int tag);
    CdxPosition last(int tag);
    // The first entry whose key begins with something >= prefix.
    CdxPosition lowerBound(int tag, const char* prefix, int length);
    // The first entry whose key begins with something > prefix.
    CdxPosition upperBound(int tag, const char* prefix, int length);
    // The first entry >= (key, recNo).
    CdxPosition find(int tag, const char* key, quint32 recNo);
    // One entry on (back); false past the end. Throws Damaged when the leaves lead in a
    // circle, out of their order or out of the file.
    bool next(CdxPosition& position);
    bool previous(CdxPosition& position);

    // --- changes; the caller holds the exclusive lock
    void beginUpdate();
    // Until finishUpdate, page writes gather in memory and then go out together, each page
    // once: the pages this update allocated first, so that nothing on the disk ever points
    // to a page that is not written, then the others in the order of their last change.
    // For an update that writes nothing else in between (new records' keys).
    void deferWrites() { m_deferring = true; }
    void insert(int tag, const char* key, quint32 recNo);
    // Removes an entry; false when the tag has no such entry.
    [[nodiscard]] bool remove(int tag, const char* key, quint32 recNo);
    // Writes the deferred pages, then the header with the counter bumped.
    void finishUpdate();
    // Replaces every tag's tree by one built from the given contents (same tags, same
    // order): the new pages go after the old ones, each tag header (where it is) gets
    // its new root, then the old pages become free pages.
    void rebuild(const std::vector<CdxTagContent>& contents, const QVector<DbfField>& fields);

    // Writes a complete new index into an empty file.
    static void writeNew(TableFile& file, std::vector<CdxTagContent>& contents);

private:
    std::shared_ptr<CdxNode> node(quint32 offset, int keyLength);
    // The compound header as it is in the file now.
    void readHeaderPage(char* page) const;
    void readPage(quint32 offset, unsigned char* page) const;
    [[noreturn]] void damaged(const QString& what) const;
    // The child page of a branch entry on a way down that passed the given pages.
    std::shared_ptr<CdxNode> child(const CdxNode& branch, int entry, std::vector<quint32>& passed);
    [[nodiscard]] bool toNeighbour(CdxPosition& position, bool forward);
    [[nodiscard]] static bool carriesOrderOn(const CdxNode& from, const CdxNode& to, bool forward);
    void write(CdxNode& node);
    // Writes bytes at offset, or holds them back while writes are deferred.
    void put(quint32 offset, const char* data, int size);
    // Reads bytes at offset as the update left them (held back or in the file).
    void readCurrent(quint32 offset, char* data, int size);
    struct Unwritten;
    void hold(Unwritten write);
    void encode(Unwritten& held) const;
    // The held-back bytes at offset; null when none are held there.
    const char* unwritten(quint32 offset, int size);
    // The held-back page at offset when it is held as a node; null otherwise.
    std::shared_ptr<CdxNode> unwrittenNode(quint32 offset, int keyLength) const;
    void writeUnwritten();
    void dropUnwritten();
    quint32 allocatePage();
    void freePage(quint32 offset);
    void readStructure(const QVector<DbfField>& fields);
    void cache(const std::shared_ptr<CdxNode>& node);
    void forget(quint32 offset);
    void changed();

    struct Step
    {
        std::shared_ptr<CdxNode> node;
        int index = 0;
    };
    using Path = std::vector<Step>;
    Path pathTo(int tag, const char* key, quint32 recNo);
    void settle(int tag, Path& path, int level, int insertedAt);
    void refreshParentKey(Path& path, int level);
    void shrink(int tag, Path& path, int level);
    template <class Less> CdxPosition descend(int tag, Less less);

    TableFile m_file;
    MappedHead m_head;   // page 0 as other processes leave it, read without a system call
    QByteArray m_header; // page 0: the compound header as last read or written
    std::vector<CdxTag> m_tags;
    std::vector<quint32> m_directoryPages; // the pages of the tag directory
    quint64 m_version = 0;
    qint64 m_fileEnd = 0;
    bool m_guardedReads = false;
    quint32 m_expectedCounter = 0;

    std::unordered_map<quint32, std::pair<std::shared_ptr<CdxNode>, std::list<quint32>::iterator>> m_cache;
    std::list<quint32> m_recent; // most recently used first

    // Writes held back (deferWrites), in the order of their last change: size bytes at
    // offset, or a page still to be encoded from its node. And the pages allocated meanwhile.
    struct Unwritten
    {
        quint32 offset = 0;
        int size = 0;
        QByteArray bytes;
        std::shared_ptr<CdxNode> node;
    };
    bool m_deferring = false;
    std::vector<Unwritten> m_unwritten;
    std::vector<quint32> m_allocated;
};
