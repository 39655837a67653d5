#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One 512-byte page of a compound index, decoded: a leaf (keys with record numbers)
// or a branch page (for each child page: the greatest key and record number under it).
//
// On disk, leaves use the compact format: per key one bit-packed entry (record number,
// count of bytes shared with the previous key, count of trailing blanks) growing up
// from byte 24 and the remaining key bytes growing down from byte 512. Branch pages
// hold whole keys followed by the record number and the child offset, both big-endian.
// Keys are compared as unsigned bytes; equal keys are ordered by record number.
struct CdxNode
{
    static constexpr int PageSize = 512;
    static constexpr quint32 NoPage = 0xFFFFFFFF;

    quint32 offset = 0;
    bool leaf = true;
    bool root = false;
    quint32 left = NoPage;
    quint32 right = NoPage;
    int keyLength = 0;
    QByteArray keys; // count() keys of keyLength bytes, one after another
    std::vector<quint32> recNos;
    std::vector<quint32> children; // branch pages: the child page of each entry

    int count() const { return int(recNos.size()); }
    const char* key(int i) const { return keys.constData() + qsizetype(i) * keyLength; }
    void insert(int at, const char* key, quint32 recNo, quint32 child = 0);
    void erase(int at);
    void set(int at, const char* key, quint32 recNo);
    // Moves the entries from index `from` on to the end of other (which must be empty).
    void moveTail(int from, CdxNode& other);
};

namespace CdxPage {

// Decodes a page; throws a TableError naming fileName when the page is damaged.
CdxNode decode(const unsigned char* page, quint32 offset, int keyLength, const QString& fileName);
// Encodes the node into page; false (page untouched) when it does not fit in one page.
bool encode(const CdxNode& node, unsigned char* page);
bool fits(const CdxNode& node);
// How many entries a branch page holds for this key length.
int branchCapacity(int keyLength);

// Bytes a leaf needs for one more key after prev (nullptr for the first key of a
// page), not counting its entry; and the entry size for the greatest record number.
int freshBytes(const char* prev, const char* key, int keyLength);
int leafEntryBytes(int keyLength, quint32 maxRecNo);
constexpr int LeafHeaderSize = 24;

// Compares (key, recNo) pairs in index order.
int compare(const char* a, quint32 recA, const char* b, quint32 recB, int keyLength);

} // namespace CdxPage
