/*
 * Converts between compound index pages and decoded nodes, and edits nodes in memory. decode reads
 * the attribute word, entry count and sibling pointers, then hands off to decodeLeaf or
 * decodeBranch; encode reverses this once fits confirms the node's bytes fit one page. A leaf
 * entry packs the record number with two counts: the bytes shared with the previous key and the
 * trailing fill bytes. Only the remaining fresh key bytes are stored, filled from the page end
 * downward. A branch entry holds the full key, then a big-endian record number and child offset;
 * malformed pages throw TableError.
 */
#include "platform/table/CdxPage.h"

#include "platform/table/TableError.h"

#include <bit>
#include <cstring>

namespace {

// Trailing fill bytes are never stored in a leaf; decodeLeaf writes them back from the trail
// count.
constexpr char kFill = ' ';
// A leaf header holds the attributes, count, left and right pointers, the free byte count at 12,
// then masks and bit widths at 14 to 23; a branch header ends after the sibling pointers.
constexpr int kLeafHeader = 24;
constexpr int kBranchHeader = 12;
constexpr quint16 kRoot = 0x01;
constexpr quint16 kLeaf = 0x02;

// Header fields are little-endian, while a branch entry's record number and child are big-endian
// (be32, putBe32).
quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 be32(const unsigned char* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

void putLe(unsigned char* p, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void putBe32(unsigned char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Bit widths of a leaf: duplicate and trailing counts need the bits that hold the key
// length; the record number gets the rest of three bytes, and one more byte (eight
// more bits) at a time while the greatest record number does not fit.
struct LeafLayout
{
    int countBits = 0;
    int recBits = 0;
    int entryBytes = 0;
};

// For example, keyLength 10 gives countBits 4 and recBits 24 - 8 = 16 in 3 bytes; a maxRecNo of
// 70000 exceeds 65535, so entryBytes becomes 4 and recBits 24. The loop stops once recBits reaches
// 32.
LeafLayout leafLayout(int keyLength, quint32 maxRecNo)
{
    LeafLayout layout;
    layout.countBits = std::bit_width(unsigned(keyLength));
    layout.entryBytes = 3;
    layout.recBits = 24 - 2 * layout.countBits;
    while (layout.recBits < 32 && quint64(maxRecNo) > (quint64(1) << layout.recBits) - 1) {
        ++layout.entryBytes;
        layout.recBits += 8;
    }
    return layout;
}

// An all-fill key yields keyLength.
int trailingFill(const char* key, int keyLength)
{
    int n = 0;
    while (n < keyLength && key[keyLength - 1 - n] == kFill)
        ++n;
    return n;
}

int sharedPrefix(const char* a, const char* b, int keyLength)
{
    int n = 0;
    while (n < keyLength && a[n] == b[n])
        ++n;
    return n;
}

struct EntryShape
{
    int dup = 0;
    int trail = 0;
};

// dup is capped at keyLength - trail so that dup + trail never exceeds keyLength. For example,
// "ABC  " before "AB   " (length 5) gives trail 3, a shared prefix of 2 and dup 2, so no fresh
// bytes. The first entry never has dup.
EntryShape shapeOf(const CdxNode& node, int i)
{
    EntryShape shape;
    shape.trail = trailingFill(node.key(i), node.keyLength);
    if (i > 0)
        shape.dup = std::min(sharedPrefix(node.key(i - 1), node.key(i), node.keyLength), node.keyLength - shape.trail);
    return shape;
}

quint32 maxRecNo(const CdxNode& node)
{
    quint32 max = 0;
    for (quint32 r : node.recNos)
        max = std::max(max, r);
    return max;
}

// This must count bytes exactly as encode lays them out, since fits relies on it to refuse a node
// before encoding.
int leafSize(const CdxNode& node, const LeafLayout& layout)
{
    int size = kLeafHeader + node.count() * layout.entryBytes;
    for (int i = 0; i < node.count(); ++i) {
        const EntryShape shape = shapeOf(node, i);
        size += node.keyLength - shape.dup - shape.trail;
    }
    return size;
}

[[noreturn]] void damaged(const QString& fileName, quint32 offset, const char* what)
{
    throw TableError(
        QStringLiteral("the index %1 is damaged: page at %2 %3").arg(fileName).arg(offset).arg(QLatin1String(what)));
}

// Masks and widths come from the page itself rather than from leafLayout, so leaves written with
// any consistent layout decode. The check keeps every entry inside its byte width and the entry
// table inside the page.
CdxNode decodeLeaf(const unsigned char* page, CdxNode node, int count, const QString& fileName)
{
    const quint32 recMask = le32(page + 14);
    const int dupMask = page[18];
    const int trailMask = page[19];
    const int recBits = page[20];
    const int dupBits = page[21];
    const int entryBytes = page[23];
    if (entryBytes < 1 || entryBytes > 8 || recBits + dupBits + page[22] > entryBytes * 8 ||
        kLeafHeader + count * entryBytes > CdxNode::PageSize)
        damaged(fileName, node.offset, "has an impossible leaf layout");
    const int keyLength = node.keyLength;
    node.keys.resize(qsizetype(count) * keyLength);
    node.recNos.resize(std::size_t(count));
    int bottom = CdxNode::PageSize;
    const int entriesEnd = kLeafHeader + count * entryBytes;
    // Entries are decoded in order because each dup copies from the key decoded just before it.
    // Entry bytes are read little-endian.
    for (int i = 0; i < count; ++i) {
        quint64 v = 0;
        for (int b = entryBytes - 1; b >= 0; --b)
            v = v << 8 | page[kLeafHeader + i * entryBytes + b];
        const quint32 recNo = quint32(v & recMask);
        const int dup = i == 0 ? 0 : int((v >> recBits) & quint64(dupMask));
        const int trail = int((v >> (recBits + dupBits)) & quint64(trailMask));
        const int fresh = keyLength - dup - trail;
        if (fresh < 0)
            damaged(fileName, node.offset, "has a key longer than the tag's keys");
        // Fresh bytes run downward from the page end, so they must never reach into the entry
        // table.
        bottom -= fresh;
        if (bottom < entriesEnd)
            damaged(fileName, node.offset, "has more key bytes than room");
        char* key = node.keys.data() + qsizetype(i) * keyLength;
        if (dup > 0)
            std::memcpy(key, key - keyLength, std::size_t(dup));
        std::memcpy(key + dup, page + bottom, std::size_t(fresh));
        std::memset(key + dup + fresh, kFill, std::size_t(trail));
        node.recNos[std::size_t(i)] = recNo;
    }
    return node;
}

// Each entry is keyLength bytes of key plus 8 bytes, and a branch needs at least one entry. A
// child offset of zero or one not on a page boundary is rejected here instead of being read later.
CdxNode decodeBranch(const unsigned char* page, CdxNode node, int count, const QString& fileName)
{
    const int entrySize = node.keyLength + 8;
    if (count < 1 || kBranchHeader + count * entrySize > CdxNode::PageSize)
        damaged(fileName, node.offset, "has an impossible number of entries");
    node.keys.resize(qsizetype(count) * node.keyLength);
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = page + kBranchHeader + i * entrySize;
        std::memcpy(node.keys.data() + qsizetype(i) * node.keyLength, entry, std::size_t(node.keyLength));
        node.recNos.push_back(be32(entry + node.keyLength));
        const quint32 child = be32(entry + node.keyLength + 4);
        if (child == 0 || child % CdxNode::PageSize != 0)
            damaged(fileName, node.offset, "points to a page that cannot exist");
        node.children.push_back(child);
    }
    return node;
}

} // namespace

// child is ignored for leaves, whose children vector stays empty.
void CdxNode::insert(int at, const char* key, quint32 recNo, quint32 child)
{
    keys.insert(qsizetype(at) * keyLength, key, keyLength);
    recNos.insert(recNos.begin() + at, recNo);
    if (!leaf)
        children.insert(children.begin() + at, child);
}

void CdxNode::erase(int at)
{
    keys.remove(qsizetype(at) * keyLength, keyLength);
    recNos.erase(recNos.begin() + at);
    if (!leaf)
        children.erase(children.begin() + at);
}

void CdxNode::set(int at, const char* key, quint32 recNo)
{
    std::memcpy(keys.data() + qsizetype(at) * keyLength, key, std::size_t(keyLength));
    recNos[std::size_t(at)] = recNo;
}

// Replaces other's keys and record numbers, and for a branch its children, with this node's
// entries from index from on; this node keeps the first from entries. other's leaf flag is not
// changed.
void CdxNode::moveTail(int from, CdxNode& other)
{
    other.keys = keys.mid(qsizetype(from) * keyLength);
    other.recNos.assign(recNos.begin() + from, recNos.end());
    keys.truncate(qsizetype(from) * keyLength);
    recNos.resize(std::size_t(from));
    if (!leaf) {
        other.children.assign(children.begin() + from, children.end());
        children.resize(std::size_t(from));
    }
}

namespace CdxPage {

// Only the root and leaf bits may be set; any other attribute value rejects the page before its
// body is decoded.
CdxNode decode(const unsigned char* page, quint32 offset, int keyLength, const QString& fileName)
{
    CdxNode node;
    node.offset = offset;
    node.keyLength = keyLength;
    const quint16 attributes = quint16(page[0] | page[1] << 8);
    const int count = page[2] | page[3] << 8;
    node.leaf = attributes & kLeaf;
    node.root = attributes & kRoot;
    node.left = le32(page + 4);
    node.right = le32(page + 8);
    if (attributes > 3)
        damaged(fileName, offset, "is not an index page");
    return node.leaf ? decodeLeaf(page, std::move(node), count, fileName)
                     : decodeBranch(page, std::move(node), count, fileName);
}

// A leaf's size depends on its largest record number, because that sets the entry width.
bool fits(const CdxNode& node)
{
    if (!node.leaf)
        return node.count() <= branchCapacity(node.keyLength);
    return leafSize(node, leafLayout(node.keyLength, maxRecNo(node))) <= CdxNode::PageSize;
}

// Returns false, leaving page untouched, when the node does not fit. Otherwise the whole page is
// zeroed first, so unused bytes and byte 1 stay zero.
bool encode(const CdxNode& node, unsigned char* page)
{
    if (!fits(node))
        return false;
    std::memset(page, 0, CdxNode::PageSize);
    const quint16 attributes = quint16((node.leaf ? kLeaf : 0) | (node.root ? kRoot : 0));
    page[0] = static_cast<unsigned char>(attributes);
    page[2] = static_cast<unsigned char>(node.count() & 0xFF);
    page[3] = static_cast<unsigned char>(node.count() >> 8);
    putLe(page + 4, node.left, 4);
    putLe(page + 8, node.right, 4);
    if (!node.leaf) {
        const int entrySize = node.keyLength + 8;
        for (int i = 0; i < node.count(); ++i) {
            unsigned char* entry = page + kBranchHeader + i * entrySize;
            std::memcpy(entry, node.key(i), std::size_t(node.keyLength));
            putBe32(entry + node.keyLength, node.recNos[std::size_t(i)]);
            putBe32(entry + node.keyLength + 4, node.children[std::size_t(i)]);
        }
        return true;
    }
    const LeafLayout layout = leafLayout(node.keyLength, maxRecNo(node));
    const quint64 countMask = (quint64(1) << layout.countBits) - 1;
    // With recBits of 32 the mask is written as all ones directly, since the shift would not give
    // it.
    putLe(page + 14, layout.recBits >= 32 ? 0xFFFFFFFFu : (quint64(1) << layout.recBits) - 1, 4);
    // Duplicate and trailing counts share one width, so both masks are the same; with keyLength 10
    // each is 15.
    page[18] = static_cast<unsigned char>(countMask);
    page[19] = static_cast<unsigned char>(countMask);
    page[20] = static_cast<unsigned char>(layout.recBits);
    page[21] = static_cast<unsigned char>(layout.countBits);
    page[22] = static_cast<unsigned char>(layout.countBits);
    page[23] = static_cast<unsigned char>(layout.entryBytes);
    int bottom = CdxNode::PageSize;
    for (int i = 0; i < node.count(); ++i) {
        const EntryShape shape = shapeOf(node, i);
        const int fresh = node.keyLength - shape.dup - shape.trail;
        bottom -= fresh;
        std::memcpy(page + bottom, node.key(i) + shape.dup, std::size_t(fresh));
        const quint64 v = quint64(node.recNos[std::size_t(i)]) | quint64(shape.dup) << layout.recBits |
                          quint64(shape.trail) << (layout.recBits + layout.countBits);
        putLe(page + kLeafHeader + i * layout.entryBytes, v, layout.entryBytes);
    }
    // Whatever is left between the entry table and the lowest fresh key byte is recorded at bytes
    // 12 and 13.
    const int free = bottom - kLeafHeader - node.count() * layout.entryBytes;
    page[12] = static_cast<unsigned char>(free & 0xFF);
    page[13] = static_cast<unsigned char>(free >> 8);
    return true;
}

// Applies the same rule as shapeOf to one key against the key before it; a null prev stands for
// the first entry, which shares nothing.
int freshBytes(const char* prev, const char* key, int keyLength)
{
    const int trail = trailingFill(key, keyLength);
    const int dup = prev ? std::min(sharedPrefix(prev, key, keyLength), keyLength - trail) : 0;
    return keyLength - dup - trail;
}

int leafEntryBytes(int keyLength, quint32 maxRecNo)
{
    return leafLayout(keyLength, maxRecNo).entryBytes;
}

// For example, keyLength 10 gives entries of 18 bytes, so (512 - 12) / 18 = 27 entries.
int branchCapacity(int keyLength)
{
    return (CdxNode::PageSize - kBranchHeader) / (keyLength + 8);
}

// Bytes compare as unsigned through memcmp, and equal keys are ordered by record number, so each
// entry has one position in a tag.
int compare(const char* a, quint32 recA, const char* b, quint32 recB, int keyLength)
{
    const int c = std::memcmp(a, b, std::size_t(keyLength));
    if (c != 0)
        return c;
    return recA < recB ? -1 : (recA > recB ? 1 : 0);
}

} // namespace CdxPage
