#pragma once

#include "platform/table/TableFile.h"
#include "platform/table/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The FPT memo file beside a table: a 512-byte big-endian header (next free block,
// block size) and memo values in runs of blocks, each starting with its type (1 =
// text) and length.
//
// Values are never rewritten in place: a new value always goes to fresh blocks at the
// end, so a value that another record or another program still points to can never be
// overwritten, and a write cut short leaves the old value whole. The space of replaced
// values comes back when the table is packed.
class MemoFile
{
public:
    static constexpr quint32 DefaultBlockSize = 64;

    MemoFile() = default;
    explicit MemoFile(TableFile file);

    // Writes the header of a new, empty memo file.
    static void initialize(TableFile& file, quint32 blockSize = DefaultBlockSize);

    TableFile& file() { return m_file; }
    quint32 blockSize() const { return m_blockSize; }

    // The value that starts at block; throws when the block does not hold one.
    QByteArray read(quint32 block) const;
    // Stores the texts one after another at the end of the file, in codec, under the
    // memo file's lock, and returns their first blocks (0 for an empty text, which is
    // not stored). The end is the header's next free block or the end of the file,
    // whichever is further. The data is written before the header moves past it.
    //
    // A text is encoded a piece at a time and the pieces are written whenever a quarter of
    // a megabyte has gathered: a value costs no memory of its size beside the text itself,
    // and a few small values cost one write.
    std::vector<quint32> append(const std::vector<QString>& texts, const TextCodec& codec);

    // Writes a new memo file front to back (for pack): no locks, one header at the end.
    class Writer
    {
    public:
        Writer(TableFile& file, quint32 blockSize);
        quint32 add(const QByteArray& value);
        void finish();

    private:
        TableFile& m_file;
        quint32 m_blockSize;
        quint32 m_nextFree;
    };

private:
    quint32 blocksFor(qint64 size) const;

    TableFile m_file;
    quint32 m_blockSize = DefaultBlockSize;
    QByteArray m_buffer; // the bytes of an append, kept for the next one
};
