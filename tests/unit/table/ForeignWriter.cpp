// Another xBase program on the same mail table, as the tests need it: it keeps to the
// lock scheme that FoxPro-compatible engines use on Linux, with classic POSIX record
// locks waited for in the kernel and flock() on all three files while they are open,
// and it keeps the tag headers it found at open, as those engines do.
//
//   foreign_writer append DIR FILE COUNT BOX PREFIX
//       opens the table, writes "open", and at a line on stdin (or its end) appends
//       COUNT mail records (subject PREFIX-i, body "body of PREFIX-i");
//   foreign_writer step DIR FILE BOX SUBJECT
//       appends one blank record, writes "blank N" and waits; a line on stdin makes it
//       write the fields, the memo and the key ("done N"); the end of stdin without a
//       line ends it with the record left blank and unkeyed, like a writer that died;
//   foreign_writer hold DIR FILE shared|exclusive
//       takes flock() on the three files ("held", or "refused" when another program
//       holds a conflicting one) and keeps it until stdin ends;
//   foreign_writer pack DIR FILE
//       tries to take the table for itself as its pack would: "packed" or "refused".
//
// Each append: under the header lock a blank record is added and the count raised,
// with the new record's lock taken before the header lock is let go; then, holding
// only the record lock, the memo (under the memo file's lock), the fields, and last
// the key under the index lock. Exit codes: 0 done, 1 failure, 2 usage, 4 the index
// was changed under it in a way that would crash such a program (a tag header it
// holds moved or was freed).
#include "platform/table/CdxIndex.h"
#include "platform/table/DbfFormat.h"
#include "platform/table/TableFile.h"
#include "platform/table/TextCodec.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kChangedUnderUs = 4;
constexpr off_t kHeaderLock = 0x7FFFFFFE;
constexpr off_t kIndexLock = 0x7FFFFFFE;

struct Failure
{
    std::string what;
    int code = 1;
};

// A classic POSIX lock on one byte, waited for in the kernel.
void posixLock(int fd, off_t offset, short type)
{
    struct flock region
    { };
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = offset;
    region.l_len = 1;
    while (::fcntl(fd, F_SETLKW, &region) != 0) {
        if (errno != EINTR)
            throw Failure{"fcntl: " + std::string(std::strerror(errno))};
    }
}

void posixUnlock(int fd, off_t offset)
{
    posixLock(fd, offset, F_UNLCK);
}

void readAt(int fd, qint64 offset, void* data, qint64 size)
{
    if (::pread(fd, data, std::size_t(size), offset) != size)
        throw Failure{"short read"};
}

void writeAt(int fd, qint64 offset, const void* data, qint64 size)
{
    if (::pwrite(fd, data, std::size_t(size), offset) != size)
        throw Failure{"short write"};
}

quint32 readLe32(int fd, qint64 offset)
{
    unsigned char b[4];
    readAt(fd, offset, b, 4);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint32 readBe32(int fd, qint64 offset)
{
    unsigned char b[4];
    readAt(fd, offset, b, 4);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

void writeBe32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (24 - 8 * i));
}

int openFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw Failure{"cannot open " + path.toStdString()};
    return fd;
}

class ForeignTable
{
public:
    ForeignTable(const QString& folder, const QString& file)
    {
        const QString base = folder + QLatin1Char('/') + file.left(file.lastIndexOf(QLatin1Char('.')));
        m_tablePath = folder + QLatin1Char('/') + file;
        m_dbf = openFile(m_tablePath);
        m_fpt = openFile(base + QStringLiteral(".FPT"));
        m_cdx = openFile(base + QStringLiteral(".CDX"));
    }
    ~ForeignTable()
    {
        for (int fd : {m_dbf, m_fpt, m_cdx})
            ::close(fd);
    }
    ForeignTable(const ForeignTable&) = delete;
    ForeignTable& operator=(const ForeignTable&) = delete;

    // flock() on all three files; false when another program holds a conflicting one.
    bool takeFlock(bool exclusive)
    {
        for (int fd : {m_dbf, m_fpt, m_cdx}) {
            if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
                return false;
        }
        return true;
    }

    void open()
    {
        if (!takeFlock(false))
            throw Failure{"the table is open exclusively elsewhere"};
        m_header = Dbf::readHeader(TableFile::openExisting(m_tablePath, false));
        m_codec = TextCodec(m_header.codePageMark);
        m_blockSize = quint32(readBe32(m_fpt, 4) & 0xFFFF);
        posixLock(m_cdx, kIndexLock, F_RDLCK);
        m_index.emplace(TableFile::openExisting(indexPath(), true), m_header.fields);
        posixUnlock(m_cdx, kIndexLock);
        for (const CdxTag& tag : m_index->tags())
            m_tagHeaders.push_back(tag.headerOffset);
    }

    // The first step of an append: a blank record counted, its lock held.
    quint32 appendBlank()
    {
        posixLock(m_dbf, kHeaderLock, F_WRLCK);
        const quint32 recNo = readLe32(m_dbf, 4) + 1;
        posixLock(m_dbf, kHeaderLock - off_t(recNo), F_WRLCK);
        QByteArray bytes = Dbf::blankRecord(m_header);
        bytes.append(Dbf::EndOfFile);
        writeAt(m_dbf, m_header.recordOffset(recNo), bytes.constData(), bytes.size());
        const QByteArray count = Dbf::dateAndCount(QDate::currentDate(), recNo);
        writeAt(m_dbf, 1, count.constData(), count.size());
        posixUnlock(m_dbf, kHeaderLock);
        return recNo;
    }

    // The second step: memo, fields, then the key; the record lock goes last.
    void fill(quint32 recNo, const QString& box, const QString& subject, const QString& body)
    {
        QByteArray record(m_header.recordLength, ' ');
        readAt(m_dbf, m_header.recordOffset(recNo), record.data(), record.size());
        Dbf::encode(field("BOXID"), box, record.data(), m_codec);
        Dbf::encode(field("E_DATE"), QDate(2026, 1, 15), record.data(), m_codec);
        Dbf::encode(field("E_SUBJECT"), subject, record.data(), m_codec);
        Dbf::setMemoBlock(field("E_BODY"), record.data(), appendMemo(m_codec.encode(body)));
        writeAt(m_dbf, m_header.recordOffset(recNo), record.constData(), record.size());
        insertKeys(recNo, record);
        posixUnlock(m_dbf, kHeaderLock - off_t(recNo));
    }

private:
    QString indexPath() const { return m_tablePath.left(m_tablePath.size() - 3) + QStringLiteral("CDX"); }

    const DbfField& field(const char* name) const
    {
        return m_header.fields.at(m_header.fieldIndex(QLatin1String(name)));
    }

    quint32 appendMemo(const QByteArray& value)
    {
        posixLock(m_fpt, 0, F_WRLCK);
        const quint32 block = readBe32(m_fpt, 0);
        QByteArray bytes(8, '\0');
        writeBe32(bytes.data(), 1);
        writeBe32(bytes.data() + 4, quint32(value.size()));
        bytes.append(value);
        const quint32 blocks = (quint32(bytes.size()) + m_blockSize - 1) / m_blockSize;
        writeAt(m_fpt, qint64(block) * m_blockSize, bytes.constData(), bytes.size());
        char next[4];
        writeBe32(next, block + blocks);
        writeAt(m_fpt, 0, next, 4);
        posixUnlock(m_fpt, 0);
        return block;
    }

    void insertKeys(quint32 recNo, const QByteArray& record)
    {
        posixLock(m_cdx, kIndexLock, F_WRLCK);
        try {
            if (!m_index->readState().current)
                m_index->reload(m_header.fields);
            // Such a program reads each tag's root from the tag header it found at open.
            for (std::size_t t = 0; t < m_tagHeaders.size(); ++t) {
                if (t >= m_index->tags().size() || m_index->tags()[t].headerOffset != m_tagHeaders[t])
                    throw Failure{"a tag header moved while the index was open", kChangedUnderUs};
            }
            m_index->beginUpdate();
            QByteArray key;
            for (std::size_t t = 0; t < m_index->tags().size(); ++t) {
                const KeyExpression& expression = m_index->tags()[t].expression;
                key.resize(expression.length());
                expression.evaluate(record.constData(), key.data(), m_codec);
                m_index->insert(int(t), key.constData(), recNo);
            }
            m_index->finishUpdate();
        } catch (const CdxIndex::Damaged& damage) {
            posixUnlock(m_cdx, kIndexLock);
            throw Failure{damage.message().toStdString(), kChangedUnderUs};
        } catch (...) {
            posixUnlock(m_cdx, kIndexLock);
            throw;
        }
        posixUnlock(m_cdx, kIndexLock);
    }

    QString m_tablePath;
    int m_dbf = -1;
    int m_fpt = -1;
    int m_cdx = -1;
    DbfHeader m_header;
    TextCodec m_codec;
    quint32 m_blockSize = 64;
    std::optional<CdxIndex> m_index;
    std::vector<quint32> m_tagHeaders;
};

void say(const std::string& line)
{
    std::cout << line << std::endl;
}

int run(const QStringList& args)
{
    if (args.size() < 4)
        return 2;
    const QString mode = args.at(1);
    ForeignTable table(args.at(2), args.at(3));
    if (mode == QLatin1String("hold") && args.size() >= 5) {
        say(table.takeFlock(args.at(4) == QLatin1String("exclusive")) ? "held" : "refused");
        std::string line;
        while (std::getline(std::cin, line)) { }
        return 0;
    }
    if (mode == QLatin1String("pack")) {
        say(table.takeFlock(true) ? "packed" : "refused");
        return 0;
    }
    table.open();
    if (mode == QLatin1String("append") && args.size() >= 7) {
        say("open");
        std::string line;
        std::getline(std::cin, line);
        const int count = args.at(4).toInt();
        for (int i = 0; i < count; ++i) {
            const QString subject = QStringLiteral("%1-%2").arg(args.at(6)).arg(i);
            table.fill(table.appendBlank(), args.at(5), subject, QStringLiteral("body of ") + subject);
        }
        return 0;
    }
    if (mode == QLatin1String("step") && args.size() >= 6) {
        const quint32 recNo = table.appendBlank();
        say("blank " + std::to_string(recNo));
        std::string line;
        if (!std::getline(std::cin, line))
            return 0;
        table.fill(recNo, args.at(4), args.at(5), QStringLiteral("body of ") + args.at(5));
        say("done " + std::to_string(recNo));
        while (std::getline(std::cin, line)) { }
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const Failure& failure) {
        std::fprintf(stderr, "foreign writer: %s\n", failure.what.c_str());
        return failure.code;
    } catch (const TableError& error) {
        std::fprintf(stderr, "foreign writer: %s\n", qPrintable(error.message()));
        return 1;
    }
}
