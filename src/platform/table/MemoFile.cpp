/*
 * Reads and adds values in an FPT memo file, where a value is addressed by its first block and
 * lies at block number times block size. The header fills the first 512 bytes, so data starts at
 * the first whole block past it. append() takes the header lock, starts past both the stored next
 * free block and the file's end, streams encoded texts through a reused buffer and moves the
 * header's next free block last. Writer builds a new file without locks, laying values one after
 * another and writing the header in finish().
 */
#include "platform/table/MemoFile.h"

#include "platform/table/TableError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kHeaderSize = 512;
constexpr quint32 kTextType = 1;
constexpr quint32 kLastType = 2; // 0 picture, 1 text, 2 object
// Characters of a memo text encoded at a time.
constexpr qsizetype kPiece = 64 * 1024;
// Bytes gathered before they are written.
constexpr qsizetype kFlushAt = 256 * 1024;

quint32 readBe32(const unsigned char* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// FPT numbers are stored big-endian, most significant byte first.
void putBe32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (24 - 8 * i));
}

QByteArray blockHeader(quint32 type, quint32 length)
{
    QByteArray bytes(8, '\0');
    putBe32(bytes.data(), type);
    putBe32(bytes.data() + 4, length);
    return bytes;
}

// The block number just past the 512-byte header, rounded up: 8 for 64-byte blocks, 6 for 100-byte
// blocks.
quint32 firstDataBlock(quint32 blockSize)
{
    return quint32((kHeaderSize + blockSize - 1) / blockSize);
}

QByteArray fileHeader(quint32 nextFree, quint32 blockSize)
{
    QByteArray bytes(kHeaderSize, '\0');
    putBe32(bytes.data(), nextFree);
    // The block size goes big-endian into bytes 6-7; the rest of the header stays zero.
    bytes[6] = static_cast<char>(blockSize >> 8);
    bytes[7] = static_cast<char>(blockSize & 0xFF);
    return bytes;
}

} // namespace

MemoFile::MemoFile(TableFile file)
    : m_file(std::move(file))
{
    unsigned char header[8];
    if (m_file.readSome(0, header, 8) != 8)
        throw TableError(QStringLiteral("the memo file %1 is damaged: its header is incomplete").arg(m_file.name()));
    m_blockSize = quint32(header[6]) << 8 | header[7];
    // When bytes 6-7 hold zero, the size is taken from bytes 4-7 as a 32-bit number.
    if (m_blockSize == 0)
        m_blockSize = readBe32(header + 4);
    if (m_blockSize == 0)
        throw TableError(QStringLiteral("the memo file %1 is damaged: its block size is 0").arg(m_file.name()));
}

void MemoFile::initialize(TableFile& file, quint32 blockSize)
{
    const QByteArray header = fileHeader(firstDataBlock(blockSize), blockSize);
    file.write(0, header.constData(), header.size());
}

QByteArray MemoFile::read(quint32 block) const
{
    const qint64 offset = qint64(block) * m_blockSize;
    unsigned char header[8];
    // A pointer into the middle of another value finds text where the type should be.
    if (block < firstDataBlock(m_blockSize) || m_file.readSome(offset, header, 8) != 8 || readBe32(header) > kLastType)
        throw TableError(
            QStringLiteral("the memo file %1 is damaged: block %2 holds no value").arg(m_file.name()).arg(block));
    const quint32 length = readBe32(header + 4);
    // A damaged length must not make us allocate gigabytes before the read fails.
    if (length > (1u << 20) && qint64(length) > m_file.size() - offset - 8)
        throw TableError(QStringLiteral("the memo file %1 is damaged: the value at block %2 is cut off")
                             .arg(m_file.name())
                             .arg(block));
    QByteArray value(qsizetype(length), Qt::Uninitialized);
    if (m_file.readSome(offset + 8, value.data(), length) != qint64(length))
        throw TableError(QStringLiteral("the memo file %1 is damaged: the value at block %2 is cut off")
                             .arg(m_file.name())
                             .arg(block));
    return value;
}

quint32 MemoFile::blocksFor(qint64 size) const
{
    // Blocks a value of size bytes takes together with its 8-byte header: 100 bytes in 64-byte
    // blocks take (8 + 100 + 63) / 64 = 2.
    return quint32((8 + size + m_blockSize - 1) / m_blockSize);
}

std::vector<quint32> MemoFile::append(const std::vector<QString>& texts, const TextCodec& codec)
{
    TableLock lock(m_file, 0, 1, TableFile::LockKind::Exclusive, QStringLiteral("the header"));
    unsigned char header[4];
    m_file.read(0, header, 4);
    // The stored next free block is trusted only past the end of the file: a damaged
    // header must never make a new value overwrite an old one.
    const quint64 end = (quint64(m_file.size()) + m_blockSize - 1) / m_blockSize;
    quint64 next = std::max<quint64>({readBe32(header), firstDataBlock(m_blockSize), end});

    // The values go out together, each padded to its last block, through one buffer that
    // is written whenever it grows past kFlushAt.
    QByteArray& out = m_buffer;
    out.resize(0);
    qint64 outAt = qint64(next) * m_blockSize; // where out's first byte goes in the file
    const auto flush = [&] {
        m_file.write(outAt, out.constData(), out.size());
        outAt += out.size();
        out.resize(0);
    };
    std::vector<quint32> blocks;
    blocks.reserve(texts.size());
    bool wrote = false;
    for (const QString& text : texts) {
        if (text.isEmpty()) {
            blocks.push_back(0);
            continue;
        }
        const qint64 start = qint64(next) * m_blockSize;
        // Zero padding fills from the end of the previous value to this value's first block; for
        // the first value it adds nothing.
        out.append(start - outAt - out.size(), '\0');
        blocks.push_back(quint32(next));
        out.append(8, '\0'); // the value's header, once its length is known
        qint64 length = 0;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype size = std::min(kPiece, text.size() - at);
            // A piece never ends between the two halves of a surrogate pair, so the codec always
            // sees whole characters.
            if (at + size < text.size() && text.at(at + size - 1).isHighSurrogate())
                ++size;
            const qsizetype before = out.size();
            codec.encodeAppending(QStringView(text).mid(at, size), out);
            length += out.size() - before;
            at += size;
            if (out.size() >= kFlushAt)
                flush();
        }
        if (length > qint64(0xFFFFFFFFu))
            throw TableError(QStringLiteral("a value is too large for the memo file %1").arg(m_file.name()));
        const QByteArray valueHeader = blockHeader(kTextType, quint32(length));
        // The length is known only after encoding: the header is patched in the buffer when it is
        // still there, or written into the file when a flush has already sent it out.
        if (start >= outAt)
            std::memcpy(out.data() + (start - outAt), valueHeader.constData(), 8);
        else
            m_file.write(start, valueHeader.constData(), valueHeader.size());
        wrote = true;
        next += blocksFor(length);
        if (next > 0xFFFFFFFFu)
            throw TableError(QStringLiteral("the memo file %1 is full").arg(m_file.name()));
    }
    // When every text is empty, nothing is written and the header keeps its value.
    if (!wrote)
        return blocks;
    flush();
    // The data is on its way before the header moves past it.
    char nextFree[4];
    putBe32(nextFree, quint32(next));
    m_file.write(0, nextFree, 4);
    return blocks;
}

MemoFile::Writer::Writer(TableFile& file, quint32 blockSize)
    : m_file(file)
    , m_blockSize(blockSize)
    , m_nextFree(firstDataBlock(blockSize))
{
    // A complete header is written first; finish() later replaces only its first 8 bytes, the next
    // free block and the block size.
    initialize(m_file, blockSize);
}

quint32 MemoFile::Writer::add(const QByteArray& value)
{
    if (value.isEmpty())
        return 0;
    const quint32 block = m_nextFree;
    QByteArray bytes = blockHeader(kTextType, quint32(value.size()));
    bytes.append(value);
    m_file.write(qint64(block) * m_blockSize, bytes.constData(), bytes.size());
    // Same rounding as blocksFor(): the value's 8-byte header plus its bytes, rounded up to whole
    // blocks.
    const quint64 next = quint64(block) + (8 + quint64(value.size()) + m_blockSize - 1) / m_blockSize;
    if (next > 0xFFFFFFFFu)
        throw TableError(QStringLiteral("the memo file %1 is full").arg(m_file.name()));
    m_nextFree = quint32(next);
    return block;
}

void MemoFile::Writer::finish()
{
    const QByteArray header = fileHeader(m_nextFree, m_blockSize);
    m_file.write(0, header.constData(), 8);
}
