/*
 * Reads and updates a compound index. A two-page header points to a directory tree of tag names,
 * and each name leads to a two-page tag header and a B-tree of fixed-length keys paired with
 * record numbers. Pages are decoded into CdxNode objects and kept in an LRU cache keyed by file
 * offset; node(), child() and toNeighbour() check every walk for cycles and order. Updates run
 * between beginUpdate and finishUpdate. insert and remove split or empty pages, take and return
 * pages through a free list kept in the header, and can hold writes in memory until writeUnwritten
 * flushes them. rebuild and writeNew lay out whole trees from sorted content.
 */
#include "platform/table/CdxIndex.h"

#include "platform/table/TableError.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

constexpr int kPage = CdxNode::PageSize;
// Every header, compound or per tag, spans two pages: the fields sit in the first page and the key
// expression pool in the second, which putHeaderCommon fills at header + kPage.
constexpr int kTagHeaderSize = 2 * kPage;
constexpr int kDirectoryKeyLength = 10;
// The cache holds at most this many decoded pages; beyond it the least recently used are evicted.
constexpr std::size_t kCacheCapacity = 4096;

// Compound and tag header fields.
constexpr int kRootAt = 0;
// This field holds the head of the free-page chain. Each free page begins with the offset of the
// next one, and 0 ends the chain.
constexpr int kFreeAt = 4;
// The change counter is stored big-endian, unlike the other fields. finishUpdate and rebuild add
// one to it.
constexpr int kCounterAt = 8;
constexpr int kKeyLengthAt = 12;
constexpr int kOptionsAt = 14;
constexpr int kSignatureAt = 15;
// A nonzero order field marks a descending tag, which readStructure refuses.
constexpr int kOrderAt = 502;
constexpr int kForOffsetAt = 504;
constexpr int kForLengthAt = 506;
constexpr int kKeyPoolLengthAt = 510;
// Of these option bits, readStructure refuses UNIQUE and FOR and requires compact; layoutIndex
// sets compact and compound on every tag it writes.
constexpr unsigned char kUnique = 0x01;
constexpr unsigned char kHasFor = 0x08;
constexpr unsigned char kCompact = 0x20;
constexpr unsigned char kCompound = 0x40;

// The value is assembled byte by byte, so the result does not depend on the host byte order.
quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | u[1] << 8);
}

// Big-endian is used only for the change counter.
quint32 be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

void putLe32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

void putLe16(char* p, quint16 v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

void putBe32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (24 - 8 * i));
}

bool isPage(quint32 offset, qint64 fileEnd)
{
    // A usable page offset is nonzero, is not the NoPage marker, is aligned to a page and lies
    // wholly inside fileEnd. For example, 3 * kPage counts as a page only if fileEnd is at least 4
    // * kPage.
    return offset != 0 && offset != CdxNode::NoPage && offset % kPage == 0 && qint64(offset) + kPage <= fileEnd;
}

// The fields every header carries: page and header sizes, signature, an empty FOR.
void putHeaderCommon(char* header, quint16 keyLength, unsigned char options, const QByteArray& expression)
{
    putLe16(header + kKeyLengthAt, keyLength);
    header[kOptionsAt] = static_cast<char>(options);
    header[kSignatureAt] = 1;
    putLe16(header + 16, 0x0400);
    putLe16(header + 18, 0x0200);
    // The pool length counts the expression plus its terminating zero, and the FOR offset points
    // just past it, at a one-byte FOR text. The header buffers are zero-filled, so that FOR text
    // is empty.
    const quint16 poolLength = quint16(expression.size() + 1);
    putLe16(header + kForOffsetAt, poolLength);
    putLe16(header + kForLengthAt, 1);
    putLe16(header + kKeyPoolLengthAt, poolLength);
    std::memcpy(header + kPage, expression.constData(), std::size_t(expression.size()));
}

QByteArray compoundHeader(quint32 directory, quint32 counter)
{
    // The compound header's root field points at the tag directory, whose keys are
    // kDirectoryKeyLength bytes; the expression is empty, so its pool is a single zero byte.
    QByteArray header(kTagHeaderSize, '\0');
    putLe32(header.data() + kRootAt, directory);
    putBe32(header.data() + kCounterAt, counter);
    putHeaderCommon(header.data(), kDirectoryKeyLength, 0xE0, QByteArray());
    return header;
}

// Lays out one tag's tree from sorted content: leaves filled in key order, then the
// branch levels above them. Pages get offsets from next on.
std::vector<CdxNode> layoutTree(const CdxTagContent& content, quint32& next, quint32& root)
{
    const int keyLength = content.keyLength;
    std::vector<CdxNode> level;
    auto newNode = [&](bool leaf) {
        CdxNode node;
        node.leaf = leaf;
        node.keyLength = keyLength;
        return node;
    };
    // Leaves are packed greedily. The cost of an entry is the leaf's entry width for the largest
    // record number so far, plus the key bytes that differ from the previous key (freshBytes).
    // When one more entry would push the page past kPage, the leaf is closed and the entry opens a
    // new leaf with its full fresh bytes.
    CdxNode current = newNode(true);
    int fresh = 0;
    quint32 maxRecNo = 0;
    for (int i = 0; i < content.count(); ++i) {
        const char* key = content.keys.constData() + qsizetype(i) * keyLength;
        const quint32 recNo = content.recNos[std::size_t(i)];
        const char* prev = current.count() ? current.key(current.count() - 1) : nullptr;
        // prev is null for the first key of a leaf, so that key's fresh bytes are counted in full.
        const int bytes = CdxPage::freshBytes(prev, key, keyLength);
        const quint32 max = std::max(maxRecNo, recNo);
        const int size =
            CdxPage::LeafHeaderSize + (current.count() + 1) * CdxPage::leafEntryBytes(keyLength, max) + fresh + bytes;
        // The count() > 0 test makes sure every leaf takes at least one entry, even when a lone
        // entry's estimate exceeds the page.
        if (current.count() > 0 && size > kPage) {
            level.push_back(std::move(current));
            current = newNode(true);
            fresh = CdxPage::freshBytes(nullptr, key, keyLength);
            maxRecNo = recNo;
        } else {
            fresh += bytes;
            maxRecNo = max;
        }
        current.insert(current.count(), key, recNo);
    }
    level.push_back(std::move(current));

    std::vector<CdxNode> pages;
    const int capacity = CdxPage::branchCapacity(keyLength);
    // Each pass numbers one level's pages in a row from next, links them left and right, and
    // builds the level above with up to branchCapacity entries per page, each keyed by its child's
    // last entry. A level of one page is the root. With 3 leaves and a capacity of 2 this gives 3
    // leaves, 2 branches and 1 root, 6 pages with the lower levels first. Empty content gives one
    // empty leaf as the root.
    for (;;) {
        for (std::size_t i = 0; i < level.size(); ++i) {
            level[i].offset = next + quint32(i) * kPage;
            level[i].left = i > 0 ? level[i].offset - kPage : CdxNode::NoPage;
            level[i].right = i + 1 < level.size() ? level[i].offset + kPage : CdxNode::NoPage;
        }
        next += quint32(level.size()) * kPage;
        if (level.size() == 1) {
            level.front().root = true;
            root = level.front().offset;
            pages.insert(pages.end(), level.begin(), level.end());
            return pages;
        }
        std::vector<CdxNode> above;
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (i % std::size_t(capacity) == 0)
                above.push_back(newNode(false));
            const CdxNode& child = level[i];
            // A branch entry carries its child's greatest key and record number, which descend and
            // pathTo rely on when choosing a child.
            above.back().insert(above.back().count(), child.key(child.count() - 1), child.recNos.back(), child.offset);
        }
        pages.insert(pages.end(), level.begin(), level.end());
        level = std::move(above);
    }
}

// Lays out and encodes the trees of every tag from offset start; returns the bytes of
// the region and each tag's root.
QByteArray layoutTrees(const std::vector<CdxTagContent>& contents, quint32 start, std::vector<quint32>& roots)
{
    // Tags are laid out one after another, and roots follows the order of contents. Because the
    // region is zero-filled, bytes beyond each encoded page stay zero.
    quint32 next = start;
    std::vector<std::vector<CdxNode>> trees;
    roots.clear();
    for (const CdxTagContent& content : contents) {
        quint32 root = 0;
        trees.push_back(layoutTree(content, next, root));
        roots.push_back(root);
    }
    QByteArray region(qsizetype(next - start), '\0');
    for (const std::vector<CdxNode>& tree : trees) {
        for (const CdxNode& page : tree)
            CdxPage::encode(page, reinterpret_cast<unsigned char*>(region.data() + (page.offset - start)));
    }
    return region;
}

// Lays out and encodes the directory and every tag from offset start; returns the
// bytes of the region and the directory's offset.
QByteArray layoutIndex(std::vector<CdxTagContent>& contents, quint32 start, quint32& directory)
{
    // The region begins with the directory page at start; each tag follows with its two-page
    // header and then its tree pages.
    directory = start;
    quint32 next = start + kPage;
    std::vector<quint32> headers;
    std::vector<quint32> roots;
    std::vector<std::vector<CdxNode>> trees;
    for (const CdxTagContent& content : contents) {
        headers.push_back(next);
        next += kTagHeaderSize;
        quint32 root = 0;
        trees.push_back(layoutTree(content, next, root));
        roots.push_back(root);
    }

    QByteArray region(qsizetype(next - start), '\0');
    auto at = [&](quint32 offset) { return region.data() + (offset - start); };

    CdxNode names;
    names.keyLength = kDirectoryKeyLength;
    names.offset = directory;
    names.root = true;
    std::vector<std::size_t> byName(contents.size());
    std::iota(byName.begin(), byName.end(), 0);
    // Directory entries are sorted by uppercase name. Each name is converted to Latin-1 and cut or
    // padded with blanks to kDirectoryKeyLength, so "subject" becomes "SUBJECT   ". The record
    // number slot holds the tag header's offset.
    std::sort(byName.begin(), byName.end(),
              [&](std::size_t a, std::size_t b) { return contents[a].name.toUpper() < contents[b].name.toUpper(); });
    for (std::size_t i : byName) {
        QByteArray name = contents[i].name.toUpper().toLatin1().leftJustified(kDirectoryKeyLength, ' ', true);
        names.insert(names.count(), name.constData(), headers[i]);
    }
    // The whole directory must fit in one root leaf; encode returns false when it does not.
    if (!CdxPage::encode(names, reinterpret_cast<unsigned char*>(at(directory))))
        throw TableError(QStringLiteral("too many tags for one index"));

    for (std::size_t t = 0; t < contents.size(); ++t) {
        char* header = at(headers[t]);
        putLe32(header + kRootAt, roots[t]);
        // The zero-filled header leaves the UNIQUE, FOR and order fields clear, so readStructure
        // accepts these tags.
        putHeaderCommon(header, quint16(contents[t].keyLength), kCompact | kCompound,
                        contents[t].expression.toLatin1());
        for (const CdxNode& page : trees[t])
            CdxPage::encode(page, reinterpret_cast<unsigned char*>(at(page.offset)));
    }
    return region;
}

} // namespace

void CdxTagContent::sort()
{
    // An index permutation is sorted by key and then record number through CdxPage::compare. Keys
    // and record numbers are then copied into that order, so each key stays paired with its record
    // number.
    std::vector<int> order(static_cast<std::size_t>(count()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return CdxPage::compare(keys.constData() + qsizetype(a) * keyLength, recNos[std::size_t(a)],
                                keys.constData() + qsizetype(b) * keyLength, recNos[std::size_t(b)], keyLength) < 0;
    });
    QByteArray sortedKeys(keys.size(), Qt::Uninitialized);
    std::vector<quint32> sortedRecNos(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::memcpy(sortedKeys.data() + qsizetype(i) * keyLength, keys.constData() + qsizetype(order[i]) * keyLength,
                    std::size_t(keyLength));
        sortedRecNos[i] = recNos[std::size_t(order[i])];
    }
    keys = std::move(sortedKeys);
    recNos = std::move(sortedRecNos);
}

CdxIndex::CdxIndex(TableFile file, const QVector<DbfField>& fields)
    : m_file(std::move(file))
{
    // changed gives this index a fresh version. readStructure throws TableError on a damaged file.
    // The head is mapped only afterwards, so the structure itself is read with plain reads.
    changed();
    readStructure(fields);
    m_head = m_file.mapHead(kPage);
}

void CdxIndex::changed()
{
    // The counter is shared by every CdxIndex in the process, so each change yields a version that
    // no earlier state of any index has had.
    static quint64 versions = 0;
    m_version = ++versions;
}

int CdxIndex::tagIndex(const QString& name) const
{
    // Names are compared trimmed and uppercase, as readStructure stores them, so "subject " finds
    // SUBJECT; the result is -1 when no tag matches.
    const QString wanted = name.trimmed().toUpper();
    for (std::size_t i = 0; i < m_tags.size(); ++i) {
        if (m_tags[i].name == wanted)
            return int(i);
    }
    return -1;
}

CdxIndex::State CdxIndex::state() const
{
    State s;
    // This reads only the in-memory header and does no file access.
    s.counter = be32(m_header.constData() + kCounterAt);
    return s;
}

CdxIndex::State CdxIndex::readState()
{
    char page[kPage];
    readHeaderPage(page);
    State s;
    s.counter = be32(page + kCounterAt);
    // Root, free list and counter: a writer that changed anything changed one of them.
    s.current = std::memcmp(page, m_header.constData(), kCounterAt + 4) == 0;
    return s;
}

void CdxIndex::reload(const QVector<DbfField>& fields)
{
    // Held writes and every cached page are dropped before rereading, since their offsets may now
    // hold different pages.
    dropUnwritten();
    m_cache.clear();
    m_recent.clear();
    changed();
    readStructure(fields);
}

void CdxIndex::readStructure(const QVector<DbfField>& fields)
{
    m_header = QByteArray(kPage, Qt::Uninitialized);
    if (m_file.readSome(0, m_header.data(), kPage) != kPage)
        throw TableError(QStringLiteral("the index %1 is damaged: its header is incomplete").arg(m_file.name()));
    // m_fileEnd is set before any isPage check below, and those checks bound every offset read
    // from the file.
    m_fileEnd = m_file.size();
    const quint32 directory = le32(m_header.constData() + kRootAt);
    const int directoryKeyLength = le16(m_header.constData() + kKeyLengthAt);
    if (!isPage(directory, m_fileEnd) || directoryKeyLength < 1 || directoryKeyLength > KeyExpression::MaxKeyLength)
        throw TableError(QStringLiteral("the index %1 is damaged: it has no tag directory").arg(m_file.name()));

    std::vector<CdxTag> tags;
    CdxPosition entry;
    // The descent follows child 0 down to the leftmost directory leaf and records each page in
    // passed to catch cycles. Those offsets, plus each further leaf that next() reaches, form
    // m_directoryPages, which rebuild keeps.
    auto page = node(directory, directoryKeyLength);
    std::vector<quint32> passed{directory};
    while (!page->leaf)
        page = child(*page, 0, passed);
    m_directoryPages = passed;
    entry.leaf = page;
    // The index starts at -1 so that the first next() lands on entry 0.
    entry.index = -1;
    while (next(entry)) {
        if (entry.leaf->offset != m_directoryPages.back())
            m_directoryPages.push_back(entry.leaf->offset);
        CdxTag tag;
        tag.name = QString::fromLatin1(entry.key(), directoryKeyLength).trimmed().toUpper();
        // In the directory, the record number slot holds the offset of the tag's header.
        tag.headerOffset = entry.recNo();
        QByteArray header(kTagHeaderSize, Qt::Uninitialized);
        if (!isPage(tag.headerOffset, m_fileEnd) ||
            m_file.readSome(tag.headerOffset, header.data(), kTagHeaderSize) != kTagHeaderSize)
            throw TableError(QStringLiteral("the index %1 is damaged: the header of tag %2 is missing")
                                 .arg(m_file.name(), tag.name));
        tag.root = le32(header.constData() + kRootAt);
        tag.keyLength = le16(header.constData() + kKeyLengthAt);
        const auto options = static_cast<unsigned char>(header.at(kOptionsAt));
        auto refuse = [&](const QString& what) {
            throw TableError(
                QStringLiteral("tag %1 of %2 is %3, which is not supported").arg(tag.name, m_file.name(), what));
        };
        if (!(options & kCompact))
            refuse(QStringLiteral("not in the compact format"));
        if (options & kUnique)
            refuse(QStringLiteral("UNIQUE"));
        if (options & kHasFor)
            refuse(QStringLiteral("filtered by a FOR expression"));
        if (le16(header.constData() + kOrderAt) != 0)
            refuse(QStringLiteral("DESCENDING"));
        const char* pool = header.constData() + kPage;
        // The key expression sits zero-terminated in the second header page, and qstrnlen bounds
        // it to that page.
        const QString expression = QString::fromLatin1(pool, qstrnlen(pool, kPage));
        try {
            tag.expression = KeyExpression::compile(expression, fields);
        } catch (const TableError& error) {
            throw TableError(QStringLiteral("tag %1 of %2: %3").arg(tag.name, m_file.name(), error.message()));
        }
        // The compiled expression must produce exactly the stored key length; any mismatch is
        // reported as damage.
        if (tag.expression.length() != tag.keyLength)
            throw TableError(QStringLiteral("the index %1 is damaged: tag %2 has keys of %3 bytes, but \"%4\" makes %5")
                                 .arg(m_file.name(), tag.name)
                                 .arg(tag.keyLength)
                                 .arg(expression)
                                 .arg(tag.expression.length()));
        tags.push_back(std::move(tag));
    }
    // m_tags is replaced only after every tag has been read, so an exception leaves the previous
    // list in place.
    m_tags = std::move(tags);
}

std::shared_ptr<CdxNode> CdxIndex::node(quint32 offset, int keyLength)
{
    const auto found = m_cache.find(offset);
    // A hit needs the same key length as well as the offset. A hit moves the page to the front of
    // m_recent.
    if (found != m_cache.end() && found->second.first->keyLength == keyLength) {
        m_recent.splice(m_recent.begin(), m_recent, found->second.second);
        return found->second.first;
    }
    // Pages follow the two pages of the compound header.
    if (offset < quint32(kTagHeaderSize) || offset % kPage != 0)
        damaged(QStringLiteral("a pointer leads to %1, where no page can be").arg(offset));
    // A decoded node held for writing wins over everything else; next come bytes held for writing,
    // and only then the file.
    if (std::shared_ptr<CdxNode> held = unwrittenNode(offset, keyLength)) {
        cache(held);
        return held;
    }
    unsigned char page[kPage];
    if (const char* held = unwritten(offset, kPage)) {
        std::memcpy(page, held, kPage);
    } else if (m_guardedReads) {
        TableLock lock(m_file, LockByte, 1, TableFile::LockKind::Shared, QStringLiteral("the index"));
        char header[kPage];
        readHeaderPage(header);
        if (std::memcmp(header, m_header.constData(), kCounterAt + 4) != 0)
            throw StaleCache();
        readPage(offset, page);
    } else {
        readPage(offset, page);
    }
    std::shared_ptr<CdxNode> decoded;
    try {
        // Decode errors are rethrown as Damaged, like the pointer checks above.
        decoded = std::make_shared<CdxNode>(CdxPage::decode(page, offset, keyLength, m_file.name()));
    } catch (const TableError& error) {
        throw Damaged(error.message());
    }
    cache(decoded);
    return decoded;
}

void CdxIndex::readHeaderPage(char* page) const
{
    // The mapping exists only once the constructor has finished; before that the header is read
    // from the file.
    if (m_head.isMapped())
        m_head.copy(page, kPage);
    else
        m_file.read(0, page, kPage);
}

void CdxIndex::readPage(quint32 offset, unsigned char* page) const
{
    if (m_file.readSome(offset, page, kPage) != kPage)
        damaged(QStringLiteral("a pointer leads to %1, past the end of the file").arg(offset));
}

void CdxIndex::damaged(const QString& what) const
{
    throw Damaged(QStringLiteral("the index %1 is damaged: %2").arg(m_file.name(), what));
}

std::shared_ptr<CdxNode> CdxIndex::child(const CdxNode& branch, int entry, std::vector<quint32>& passed)
{
    const quint32 offset = branch.children[std::size_t(entry)];
    // passed holds every offset on the current descent, so a repeated offset means a cycle and
    // throws instead of looping.
    if (std::find(passed.begin(), passed.end(), offset) != passed.end())
        damaged(QStringLiteral("its pages lead down in a circle"));
    passed.push_back(offset);
    return node(offset, branch.keyLength);
}

void CdxIndex::cache(const std::shared_ptr<CdxNode>& node)
{
    // forget runs first so that an offset has a single entry in m_recent. Eviction takes from the
    // back, the least recently used; an evicted node stays alive while any shared_ptr still holds
    // it.
    forget(node->offset);
    m_recent.push_front(node->offset);
    m_cache.emplace(node->offset, std::make_pair(node, m_recent.begin()));
    while (m_cache.size() > kCacheCapacity) {
        m_cache.erase(m_recent.back());
        m_recent.pop_back();
    }
}

void CdxIndex::forget(quint32 offset)
{
    const auto found = m_cache.find(offset);
    if (found == m_cache.end())
        return;
    m_recent.erase(found->second.second);
    m_cache.erase(found);
}

void CdxIndex::write(CdxNode& node)
{
    // A deferred page is encoded once, when it goes out.
    if (m_deferring) {
        const auto found = m_cache.find(node.offset);
        // Only the very object in the cache can be held by pointer and encoded later. Any other
        // node is encoded at once, so its current bytes are what gets written.
        if (found != m_cache.end() && found->second.first.get() == &node) {
            hold({node.offset, kPage, {}, found->second.first});
            changed();
            return;
        }
    }
    unsigned char page[kPage];
    if (!CdxPage::encode(node, page))
        throw TableError(QStringLiteral("the index %1: a page overflowed").arg(m_file.name()));
    put(node.offset, reinterpret_cast<const char*>(page), kPage);
    changed();
}

void CdxIndex::put(quint32 offset, const char* data, int size)
{
    // Without deferring, the bytes go straight to the file. With deferring, a copy is held.
    if (!m_deferring) {
        m_file.write(offset, data, size);
        return;
    }
    hold({offset, size, QByteArray(data, size), nullptr});
}

void CdxIndex::hold(Unwritten write)
{
    // A new hold for the same offset and size replaces the older one, so each range is flushed
    // once with its latest content; ranges that only overlap are both kept, in order.
    std::erase_if(m_unwritten,
                  [&](const Unwritten& held) { return held.offset == write.offset && held.size == write.size; });
    m_unwritten.push_back(std::move(write));
}

void CdxIndex::encode(Unwritten& held) const
{
    // Encoding turns a held node into fixed bytes and drops the pointer, so later changes to the
    // cached node no longer reach this write.
    if (!held.node)
        return;
    held.bytes.resize(kPage);
    if (!CdxPage::encode(*held.node, reinterpret_cast<unsigned char*>(held.bytes.data())))
        throw TableError(QStringLiteral("the index %1: a page overflowed").arg(m_file.name()));
    held.node.reset();
}

const char* CdxIndex::unwritten(quint32 offset, int size)
{
    // The search runs newest first for a held range that contains all of [offset, offset + size),
    // and the first match wins. A newer whole-page hold therefore shadows an older 4-byte one
    // inside it.
    for (auto held = m_unwritten.rbegin(); held != m_unwritten.rend(); ++held) {
        if (held->offset <= offset && qint64(offset) + size <= qint64(held->offset) + held->size) {
            encode(*held);
            return held->bytes.constData() + (offset - held->offset);
        }
    }
    return nullptr;
}

std::shared_ptr<CdxNode> CdxIndex::unwrittenNode(quint32 offset, int keyLength) const
{
    // Only held decoded nodes with the same key length match here.
    for (const Unwritten& held : m_unwritten)
        if (held.node && held.offset == offset && held.node->keyLength == keyLength)
            return held.node;
    return nullptr;
}

void CdxIndex::readCurrent(quint32 offset, char* data, int size)
{
    // Held writes are seen first, so allocatePage follows the free chain as it has been changed
    // within the current update.
    if (const char* held = unwritten(offset, size))
        std::memcpy(data, held, std::size_t(size));
    else
        m_file.read(offset, data, size);
}

void CdxIndex::writeUnwritten()
{
    const auto isNew = [&](const Unwritten& held) {
        return std::find(m_allocated.begin(), m_allocated.end(), held.offset) != m_allocated.end();
    };
    // Pages allocated in this update are written first and existing pages second, so a page
    // already on disk is rewritten to point at a new page only after that page is written. Within
    // each pass, holds go out in the order they were made.
    for (const bool newPages : {true, false}) {
        for (Unwritten& held : m_unwritten) {
            if (isNew(held) != newPages)
                continue;
            encode(held);
            m_file.write(held.offset, held.bytes.constData(), held.size);
        }
    }
    dropUnwritten();
}

void CdxIndex::dropUnwritten()
{
    m_unwritten.clear();
    m_allocated.clear();
    m_deferring = false;
}

void CdxIndex::beginUpdate()
{
    // Writes held back by an update that failed never went out: the pages are read again.
    if (!m_unwritten.empty()) {
        // After a failed update, the cached nodes may carry its changes, so the whole cache is
        // dropped along with the held writes.
        dropUnwritten();
        m_cache.clear();
        m_recent.clear();
        changed();
    }
    m_deferring = false;
    // The end is rounded up to a whole page: a file of 3 * kPage + 1 bytes gives 4 * kPage, so new
    // pages never overlap a partial tail.
    m_fileEnd = (m_file.size() + kPage - 1) / kPage * kPage;
}

quint32 CdxIndex::allocatePage()
{
    const quint32 head = le32(m_header.constData() + kFreeAt);
    // The free-list head is taken only if it is a valid page past the compound header. The first
    // four bytes of that page name the next free page, which becomes the new head in m_header;
    // finishUpdate or rebuild writes it out.
    if (isPage(head, m_fileEnd) && head >= kTagHeaderSize) {
        char link[4];
        readCurrent(head, link, 4);
        putLe32(m_header.data() + kFreeAt, le32(link));
        // Any cached decoding of the reused page is dropped, so its old content is not taken for
        // the new page.
        forget(head);
        if (m_deferring)
            m_allocated.push_back(head);
        return head;
    }
    // With no usable free page, the file grows by one page. Offsets that would reach NoPage are
    // refused.
    const auto offset = quint32(m_fileEnd);
    if (m_fileEnd + kPage > qint64(CdxNode::NoPage))
        throw TableError(QStringLiteral("the index %1 is full").arg(m_file.name()));
    m_fileEnd += kPage;
    if (m_deferring)
        m_allocated.push_back(offset);
    return offset;
}

void CdxIndex::freePage(quint32 offset)
{
    // The freed page becomes a zero page whose first four bytes hold the old head, and then it
    // becomes the head itself. Freeing A and then B gives the chain B, A, old head.
    QByteArray page(kPage, '\0');
    std::memcpy(page.data(), m_header.constData() + kFreeAt, 4);
    put(offset, page.constData(), kPage);
    putLe32(m_header.data() + kFreeAt, offset);
    forget(offset);
}

void CdxIndex::finishUpdate()
{
    writeUnwritten();
    // The header page, with the counter increased by one, is written last. The root, free-list and
    // counter fields that readState and node compare therefore change only after the pages they
    // lead to are written.
    putBe32(m_header.data() + kCounterAt, state().counter + 1);
    m_file.write(0, m_header.constData(), kPage);
}

template <class Less> CdxPosition CdxIndex::descend(int tag, Less less)
{
    const CdxTag& t = m_tags[std::size_t(tag)];
    // partition does a binary search for the first entry where less(key, recNo) is false, that is,
    // the first entry not before the target.
    auto partition = [&](const CdxNode& n) {
        int lo = 0;
        int hi = n.count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (less(n.key(mid), n.recNos[std::size_t(mid)]))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    auto current = node(t.root, t.keyLength);
    std::vector<quint32> passed{t.root};
    while (!current->leaf) {
        const int i = partition(*current);
        // Each branch entry carries its child's last key, so the chosen child holds the target. If
        // every entry is less, the target lies past the whole tree and the result is empty.
        if (i == current->count())
            return {};
        current = child(*current, i, passed);
    }
    // The position starts one before the partition, and next() moves onto it, stepping to the
    // right neighbour when the partition is at the end of the leaf. For a leaf holding A, C and E,
    // a lower bound for D lands on E.
    CdxPosition position{current, partition(*current) - 1};
    if (!next(position))
        return {};
    return position;
}

CdxPosition CdxIndex::first(int tag)
{
    // A predicate that is never true puts every partition at 0, which gives the leftmost entry.
    return descend(tag, [](const char*, quint32) { return false; });
}

CdxPosition CdxIndex::last(int tag)
{
    const CdxTag& t = m_tags[std::size_t(tag)];
    auto current = node(t.root, t.keyLength);
    std::vector<quint32> passed{t.root};
    // The walk follows the last child down, starts one past the end and steps back, passing over
    // empty leaves to the left.
    while (!current->leaf)
        current = child(*current, current->count() - 1, passed);
    CdxPosition position{current, current->count()};
    if (!previous(position))
        return {};
    return position;
}

CdxPosition CdxIndex::lowerBound(int tag, const char* prefix, int length)
{
    const auto n = std::size_t(std::min(length, m_tags[std::size_t(tag)].keyLength));
    // Only the first min(length, keyLength) bytes are compared. For keys ABC, ABD and AC, the
    // prefix AB gives ABC here and AC in upperBound, because <= counts keys equal in the prefix as
    // before.
    return descend(tag, [&](const char* key, quint32) { return std::memcmp(key, prefix, n) < 0; });
}

CdxPosition CdxIndex::upperBound(int tag, const char* prefix, int length)
{
    const auto n = std::size_t(std::min(length, m_tags[std::size_t(tag)].keyLength));
    return descend(tag, [&](const char* key, quint32) { return std::memcmp(key, prefix, n) <= 0; });
}

CdxPosition CdxIndex::find(int tag, const char* key, quint32 recNo)
{
    const int length = m_tags[std::size_t(tag)].keyLength;
    // The result is the first entry not less than (key, recNo), which may be a different entry or
    // none, so callers must compare it themselves.
    return descend(tag, [&](const char* k, quint32 r) { return CdxPage::compare(k, r, key, recNo, length) < 0; });
}

bool CdxIndex::next(CdxPosition& position)
{
    if (!position.leaf)
        return false;
    // At the end of the walk, toNeighbour empties the position and next returns false.
    if (++position.index < position.leaf->count())
        return true;
    return toNeighbour(position, true);
}

bool CdxIndex::previous(CdxPosition& position)
{
    if (!position.leaf)
        return false;
    if (--position.index >= 0)
        return true;
    return toNeighbour(position, false);
}

// Entries run in strictly ascending order from leaf to leaf, so a neighbour whose
// entries do not carry the order on, or a leaf met twice, means damaged pointers that
// would otherwise send a walk round for ever.
bool CdxIndex::toNeighbour(CdxPosition& position, bool forward)
{
    const std::shared_ptr<CdxNode> from = position.leaf;
    std::shared_ptr<CdxNode> page = from;
    std::vector<quint32> passed{page->offset};
    for (;;) {
        const quint32 neighbour = forward ? page->right : page->left;
        // A neighbour pointer that names the page itself ends the walk like NoPage.
        if (neighbour == CdxNode::NoPage || neighbour == page->offset) {
            position = {};
            return false;
        }
        if (std::find(passed.begin(), passed.end(), neighbour) != passed.end())
            damaged(QStringLiteral("its leaves lead round in a circle"));
        passed.push_back(neighbour);
        page = node(neighbour, page->keyLength);
        if (!page->leaf)
            damaged(QStringLiteral("a leaf leads to the page at %1, which is no leaf").arg(neighbour));
        // Empty leaves are skipped. The order check compares against the starting leaf and is
        // skipped when that leaf is empty.
        if (page->count() == 0)
            continue;
        if (from->count() > 0 && !carriesOrderOn(*from, *page, forward))
            damaged(QStringLiteral("the leaves at %1 and %2 are out of order").arg(from->offset).arg(page->offset));
        position = {page, forward ? 0 : page->count() - 1};
        return true;
    }
}

bool CdxIndex::carriesOrderOn(const CdxNode& from, const CdxNode& to, bool forward)
{
    // Going forward, the neighbour's first entry must be strictly greater than the last entry of
    // from. Going back, the neighbour's last entry must be strictly less than the first entry of
    // from.
    if (forward)
        return CdxPage::compare(to.key(0), to.recNos.front(), from.key(from.count() - 1), from.recNos.back(),
                                from.keyLength) > 0;
    return CdxPage::compare(to.key(to.count() - 1), to.recNos.back(), from.key(0), from.recNos.front(),
                            from.keyLength) < 0;
}

CdxIndex::Path CdxIndex::pathTo(int tag, const char* key, quint32 recNo)
{
    const CdxTag& t = m_tags[std::size_t(tag)];
    Path path;
    auto current = node(t.root, t.keyLength);
    std::vector<quint32> passed{t.root};
    for (;;) {
        int i = 0;
        int lo = 0;
        int hi = current->count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (CdxPage::compare(current->key(mid), current->recNos[std::size_t(mid)], key, recNo, t.keyLength) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        // In the leaf, i is the insertion point and may equal count(). In a branch, i is the first
        // child whose last entry is not less than (key, recNo).
        i = lo;
        if (current->leaf) {
            path.push_back({current, i});
            return path;
        }
        // For branch last keys M and T, a key W gives i = 2, which is clamped to 1.
        if (i == current->count())
            i = current->count() - 1; // a new greatest key goes into the last child
        path.push_back({current, i});
        current = child(*current, i, passed);
    }
}

void CdxIndex::insert(int tag, const char* key, quint32 recNo)
{
    Path path = pathTo(tag, key, recNo);
    const int at = path.back().index;
    // The cached leaf object is changed in place; settle then writes it and fixes the levels
    // above.
    path.back().node->insert(at, key, recNo);
    settle(tag, path, int(path.size()) - 1, at);
}

bool CdxIndex::remove(int tag, const char* key, quint32 recNo)
{
    Path path = pathTo(tag, key, recNo);
    CdxNode& leaf = *path.back().node;
    const int at = path.back().index;
    // When the exact key and record number are absent, nothing changes and the result is false.
    if (at >= leaf.count() ||
        CdxPage::compare(leaf.key(at), leaf.recNos[std::size_t(at)], key, recNo, leaf.keyLength) != 0)
        return false;
    leaf.erase(at);
    shrink(tag, path, int(path.size()) - 1);
    return true;
}

void CdxIndex::settle(int tag, Path& path, int level, int insertedAt)
{
    CdxNode& full = *path[std::size_t(level)].node;
    // A page that fits is written, and its parent's key is refreshed, since the new entry may now
    // be the page's last.
    if (CdxPage::fits(full)) {
        write(full);
        refreshParentKey(path, level);
        return;
    }

    // Split. A key added at the end (the usual case: the newest mail of a mailbox)
    // starts a new page, so pages filled in order stay full; otherwise split in the
    // middle, moving one entry at a time until both halves fit.
    const int count = full.count();
    auto bothFit = [&](int at) {
        CdxNode left = full;
        CdxNode right;
        right.leaf = full.leaf;
        right.keyLength = full.keyLength;
        left.moveTail(at, right);
        return CdxPage::fits(left) && CdxPage::fits(right);
    };
    int splitAt = -1;
    // In the appending case the split leaves only the new entry on the right page.
    if (insertedAt == count - 1 && bothFit(count - 1)) {
        splitAt = count - 1;
    } else {
        // Candidates alternate outwards from the middle; for 9 entries the order is 4, 4, 3, 5, 2,
        // 6 and so on. Only splits that leave both pages nonempty are tried.
        for (int d = 0; d < count && splitAt < 0; ++d) {
            for (int candidate : {count / 2 - d, count / 2 + d}) {
                if (candidate > 0 && candidate < count && bothFit(candidate)) {
                    splitAt = candidate;
                    break;
                }
            }
        }
    }
    if (splitAt < 0)
        throw TableError(QStringLiteral("the index %1: a page cannot be split").arg(m_file.name()));

    auto right = std::make_shared<CdxNode>();
    right->leaf = full.leaf;
    right->keyLength = full.keyLength;
    // The new right page is linked between full and full's old right neighbour, whose left pointer
    // is rewritten.
    right->offset = allocatePage();
    full.moveTail(splitAt, *right);
    right->left = full.offset;
    right->right = full.right;
    if (full.right != CdxNode::NoPage) {
        auto neighbour = node(full.right, full.keyLength);
        neighbour->left = right->offset;
        write(*neighbour);
    }
    full.right = right->offset;
    cache(right);

    const int keyLength = full.keyLength;
    // Splitting the root creates a new root with two entries, the last entry of each half. Its
    // offset goes into the tag header through put, so it is deferred like the pages.
    if (full.root) {
        full.root = false;
        auto top = std::make_shared<CdxNode>();
        top->leaf = false;
        top->root = true;
        top->keyLength = keyLength;
        top->offset = allocatePage();
        top->insert(0, full.key(full.count() - 1), full.recNos.back(), full.offset);
        top->insert(1, right->key(right->count() - 1), right->recNos.back(), right->offset);
        write(*right);
        write(full);
        write(*top);
        cache(top);
        CdxTag& t = m_tags[std::size_t(tag)];
        t.root = top->offset;
        char root[4];
        putLe32(root, t.root);
        put(t.headerOffset + kRootAt, root, 4);
        return;
    }
    // The new page is written before anything points to it.
    write(*right);
    write(full);
    CdxNode& parent = *path[std::size_t(level - 1)].node;
    const int at = path[std::size_t(level - 1)].index;
    // The parent's entry for full takes full's new last key, and the right page is inserted after
    // it. The parent then settles in turn and may split further up.
    parent.set(at, full.key(full.count() - 1), full.recNos.back());
    parent.insert(at + 1, right->key(right->count() - 1), right->recNos.back(), right->offset);
    settle(tag, path, level - 1, at + 1);
}

void CdxIndex::refreshParentKey(Path& path, int level)
{
    // A parent's separator must equal its child's last entry. Only when the child is the parent's
    // last entry does the parent's own last key change, so only then does the refresh go on
    // upwards. Empty children are left to shrink.
    if (level == 0)
        return;
    const CdxNode& child = *path[std::size_t(level)].node;
    if (child.count() == 0)
        return;
    CdxNode& parent = *path[std::size_t(level - 1)].node;
    const int at = path[std::size_t(level - 1)].index;
    const char* last = child.key(child.count() - 1);
    if (CdxPage::compare(parent.key(at), parent.recNos[std::size_t(at)], last, child.recNos.back(), child.keyLength) ==
        0)
        return;
    parent.set(at, last, child.recNos.back());
    write(parent);
    if (at == parent.count() - 1)
        refreshParentKey(path, level - 1);
}

void CdxIndex::shrink(int tag, Path& path, int level)
{
    CdxNode& emptied = *path[std::size_t(level)].node;
    if (emptied.count() > 0) {
        write(emptied);
        refreshParentKey(path, level);
        return;
    }
    // An emptied root becomes an empty leaf, so every tag keeps one page as its root.
    if (emptied.root) {
        emptied.leaf = true;
        emptied.children.clear();
        write(emptied);
        return;
    }
    const int keyLength = emptied.keyLength;
    // Any other empty page is unlinked from both neighbours and removed from its parent, which
    // shrinks in turn. Only after that is the page freed.
    if (emptied.left != CdxNode::NoPage) {
        auto left = node(emptied.left, keyLength);
        left->right = emptied.right;
        write(*left);
    }
    if (emptied.right != CdxNode::NoPage) {
        auto right = node(emptied.right, keyLength);
        right->left = emptied.left;
        write(*right);
    }
    CdxNode& parent = *path[std::size_t(level - 1)].node;
    parent.erase(path[std::size_t(level - 1)].index);
    shrink(tag, path, level - 1);
    freePage(emptied.offset);
}

void CdxIndex::rebuild(const std::vector<CdxTagContent>& contents, const QVector<DbfField>& fields)
{
    dropUnwritten();
    // All new trees are written past the current end of the file, rounded up to a page, before any
    // root changes. roots[t] goes to m_tags[t], so contents[t] must belong to m_tags[t].
    const auto start = quint32((m_file.size() + kPage - 1) / kPage * kPage);
    std::vector<quint32> roots;
    const QByteArray region = layoutTrees(contents, start, roots);
    m_file.write(start, region.constData(), region.size());

    // The new trees take over tag by tag, each with one write of its root; the
    // directory and the tag headers stay where every program that has the index open
    // knows them.
    char root[4];
    for (std::size_t t = 0; t < m_tags.size(); ++t) {
        putLe32(root, roots[t]);
        m_file.write(m_tags[t].headerOffset + kRootAt, root, 4);
    }

    // Only then do the old pages become free pages, chained in file order; runs of
    // them are written whole, the pages kept in between are not touched.
    std::vector<quint32> kept = m_directoryPages;
    // Pages kept are the directory pages and each tag's two header pages; the compound header
    // pages lie below kTagHeaderSize, where the loop starts.
    for (const CdxTag& tag : m_tags) {
        kept.push_back(tag.headerOffset);
        kept.push_back(tag.headerOffset + kPage);
    }
    std::vector<quint32> freed;
    // Every other page below start, whether an old tree page or an old free page, goes into freed
    // in ascending order.
    for (quint32 page = kTagHeaderSize; page < start; page += kPage) {
        if (std::find(kept.begin(), kept.end(), page) == kept.end())
            freed.push_back(page);
    }
    // Each run of consecutive pages is written with one write, each page naming the next freed
    // offset and the last naming 0. With k = kPage, freed pages 3k, 4k and 6k take two writes: 3k
    // and 4k linking to 4k and 6k, and then 6k alone ending the chain.
    for (std::size_t first = 0; first < freed.size();) {
        std::size_t last = first;
        while (last + 1 < freed.size() && freed[last + 1] == freed[last] + kPage)
            ++last;
        QByteArray run(qsizetype(last - first + 1) * kPage, '\0');
        for (std::size_t i = first; i <= last; ++i)
            putLe32(run.data() + qsizetype(i - first) * kPage, i + 1 < freed.size() ? freed[i + 1] : 0);
        m_file.write(freed[first], run.constData(), run.size());
        first = last + 1;
    }
    const quint32 freeList = freed.empty() ? 0 : freed.front();
    putLe32(m_header.data() + kFreeAt, freeList);
    putBe32(m_header.data() + kCounterAt, state().counter + 1);
    // The header is written last, and reload then rereads the directory and clears the cache.
    m_file.write(0, m_header.constData(), kPage);
    reload(fields);
}

void CdxIndex::writeNew(TableFile& file, std::vector<CdxTagContent>& contents)
{
    quint32 directory = 0;
    // The new layout places the directory and the tags right after the compound header, whose
    // counter starts at 0. layoutTree packs entries in the given order, so contents should already
    // be sorted.
    const QByteArray region = layoutIndex(contents, kTagHeaderSize, directory);
    const QByteArray header = compoundHeader(directory, 0);
    file.write(0, header.constData(), header.size());
    file.write(kTagHeaderSize, region.constData(), region.size());
}
