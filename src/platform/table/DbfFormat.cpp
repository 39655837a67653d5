/*
 * Reads, checks and builds the byte layout of FoxPro table files: the 32-byte header, its 32-byte
 * field descriptors and the fixed-width records. It also converts each field between its bytes and
 * a QVariant. readHeader validates an existing file and yields the DbfHeader whose offsets and
 * widths decode, encode, blankRecord and the memo pointer helpers rely on. layoutFields and
 * newHeader build the same structures for a new table. Every failure is thrown as a TableError
 * carrying a message for the user, and multi-byte header numbers are little-endian.
 */
#include "platform/table/DbfFormat.h"

#include "platform/table/TableError.h"
#include "platform/table/TableFile.h"
#include "platform/table/TextCodec.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

quint32 readLe32(const unsigned char* p)
{
    // Byte 0 is the lowest, so the bytes 01 02 00 00 give 0x0201, which is 513.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 readLe16(const unsigned char* p)
{
    return quint16(p[0] | p[1] << 8);
}

void putLe32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

bool isVisualFoxPro(quint8 version)
{
    // These three version bytes are the ones that headerLengthFits gives the 263-byte backlink.
    return version == 0x30 || version == 0x31 || version == 0x32;
}

bool isSupportedVersion(quint8 version)
{
    return version == Dbf::VersionPlain || version == Dbf::VersionFoxProMemo || isVisualFoxPro(version);
}

// The records start right after the terminator of the field list, or after one filler
// byte (FoxPro 2.x); in Visual FoxPro tables after the 263-byte backlink.
bool headerLengthFits(quint8 version, qint64 terminatorAt, quint16 headerLength)
{
    // With two fields the terminator sits at 96, so a FoxPro 2.x header is 97 or 98 bytes long and
    // a Visual FoxPro one is 360.
    if (isVisualFoxPro(version))
        return headerLength == terminatorAt + 1 + 263;
    return headerLength == terminatorAt + 1 || headerLength == terminatorAt + 2;
}

// Width and decimals that a field of this type must or may have; empty when wrong.
QString checkField(char type, int length, int decimals)
{
    switch (type) {
    // The text returned completes a message that names what is supported.
    case 'C': return length >= 1 && length <= 254 ? QString() : QStringLiteral("a width of 1 to 254");
    case 'D': return length == 8 ? QString() : QStringLiteral("a width of 8");
    case 'L': return length == 1 ? QString() : QStringLiteral("a width of 1");
    // A memo pointer is either 10 text digits or 4 binary bytes, and memoBlock reads both.
    case 'M': return length == 10 || length == 4 ? QString() : QStringLiteral("a width of 10");
    case 'N':
    case 'F':
        // The decimals need room for the point and one digit before it, so width 5 allows at most
        // 3 decimals, as in "1.234".
        if (length < 1 || length > 20 || decimals < 0 || decimals > 15 || (decimals > 0 && decimals > length - 2))
            return QStringLiteral("a width of 1 to 20 with room for its decimals");
        return {};
    default: return QStringLiteral("one of the types C, D, L, N or M");
    }
}

// Rounds to the given decimals with halves going away from zero.
double roundHalfAway(double value, int decimals)
{
    // std::round already sends halves away from zero, so only the scaling error needs the nudge.
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // Values like 2.675 are stored a hair below the half; a few units of the last place
    // put them back on it.
    return std::round(scaled * (1.0 + 4 * std::numeric_limits<double>::epsilon())) / scale;
}

// A field name as the table has it (upper case, no blanks), character for character.
bool isNamed(const DbfField& field, const QString& name)
{
    // Compares each UTF-16 unit with the stored Latin-1 byte, so no string is built; any
    // difference in case falls through to fieldIndex's second pass.
    if (field.name.size() != name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i).unicode() != static_cast<unsigned char>(field.name.at(i)))
            return false;
    }
    return true;
}

bool isBlank(const char* data, int size)
{
    for (int i = 0; i < size; ++i) {
        if (data[i] != ' ' && data[i] != '\0')
            return false;
    }
    return true;
}

} // namespace

bool DbfHeader::hasMemo() const
{
    for (const DbfField& field : fields) {
        if (field.type == 'M')
            return true;
    }
    return false;
}

bool DbfHeader::hasStructuralIndex() const
{
    return flags & Dbf::FlagStructuralIndex;
}

int DbfHeader::fieldIndex(const QString& name) const
{
    // Names as the table has them, the usual case, need no conversion.
    for (int i = 0; i < fields.size(); ++i) {
        if (isNamed(fields.at(i), name))
            return i;
    }
    // The second pass accepts lower case and surrounding blanks, so " name " finds NAME.
    const QByteArray wanted = name.trimmed().toUpper().toLatin1();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name == wanted)
            return i;
    }
    return -1;
}

namespace Dbf {

DbfHeader readHeader(const TableFile& file)
{
    unsigned char fixed[32];
    // Any file shorter than 32 bytes, including an empty one, is refused.
    if (file.readSome(0, fixed, 32) != 32)
        throw TableError(QStringLiteral("%1 is not a table: its header is incomplete").arg(file.name()));
    DbfHeader header;
    header.version = fixed[0];
    header.recordCount = readLe32(fixed + 4);
    header.headerLength = readLe16(fixed + 8);
    header.recordLength = readLe16(fixed + 10);
    header.flags = fixed[28];
    header.codePageMark = fixed[29];
    if (!isSupportedVersion(header.version))
        throw TableError(QStringLiteral("%1 is not a FoxPro table (version byte 0x%2)")
                             .arg(file.name())
                             .arg(header.version, 2, 16, QLatin1Char('0')));
    // 33 is the smallest possible header: the 32 fixed bytes and a terminator.
    if (header.headerLength < 33 || header.recordLength < 1)
        throw TableError(QStringLiteral("%1 has a damaged header").arg(file.name()));

    // A damaged header length may reach far past the field list, or past the file.
    QByteArray descriptors(header.headerLength - 32, Qt::Uninitialized);
    // Cut down to what the file holds, so a length reaching past the end shows up as a missing
    // terminator instead of reading uninitialized bytes.
    descriptors.resize(file.readSome(32, descriptors.data(), descriptors.size()));
    // Offset 1 leaves room for the deletion flag that starts each record.
    int offset = 1;
    for (qsizetype at = 0;; at += 32) {
        if (at >= descriptors.size())
            throw TableError(QStringLiteral("%1 has a damaged header: no end of the field list").arg(file.name()));
        // The terminator is tested before the 32-byte bound, so a terminator in the very last byte
        // is accepted.
        if (descriptors.at(at) == 0x0D) {
            if (!headerLengthFits(header.version, 32 + at, header.headerLength))
                throw TableError(QStringLiteral("%1 has a damaged header: its length %2 does not fit its %3 fields")
                                     .arg(file.name())
                                     .arg(header.headerLength)
                                     .arg(header.fields.size()));
            break;
        }
        if (at + 32 > descriptors.size())
            throw TableError(
                QStringLiteral("%1 has a damaged header: a field description is cut off").arg(file.name()));
        const auto* d = reinterpret_cast<const unsigned char*>(descriptors.constData() + at);
        DbfField field;
        // A name is at most 11 bytes up to the first NUL, and is upper-cased so that isNamed's
        // byte comparison works.
        field.name =
            QByteArray(reinterpret_cast<const char*>(d), qstrnlen(reinterpret_cast<const char*>(d), 11)).toUpper();
        field.type = static_cast<char>(d[11]);
        field.length = d[16];
        field.decimals = d[17];
        field.offset = offset;
        // A set bit 0 in descriptor byte 18 makes the whole table refused.
        if (d[18] & 0x01)
            throw TableError(QStringLiteral("%1 has hidden system fields, which are not supported").arg(file.name()));
        const QString wrong = checkField(field.type, field.length, field.decimals);
        if (!wrong.isEmpty())
            throw TableError(QStringLiteral("field %1 of %2 has type %3 width %4; supported is %5")
                                 .arg(QString::fromLatin1(field.name), file.name(), QChar::fromLatin1(field.type))
                                 .arg(field.length)
                                 .arg(wrong));
        offset += field.length;
        header.fields.append(field);
    }
    // The field widths plus the flag byte must equal the record length; widths 10 and 8 need a
    // recordLength of 19.
    if (header.fields.isEmpty() || offset != header.recordLength)
        throw TableError(QStringLiteral("%1 has a damaged header: the fields do not fill the record").arg(file.name()));
    // Memo fields are accepted only under a version byte other than the plain one.
    if (header.hasMemo() && header.version == VersionPlain)
        throw TableError(QStringLiteral("%1 has memo fields but no memo file version").arg(file.name()));
    return header;
}

quint32 readRecordCount(const TableFile& file)
{
    unsigned char bytes[4];
    // Reads only the count in bytes 4 to 7 and leaves the rest of the header alone.
    file.read(4, bytes, 4);
    return readLe32(bytes);
}

QByteArray dateAndCount(const QDate& date, quint32 count)
{
    // These are header bytes 1 to 7: the year modulo 100, the month, the day, then the record
    // count as four little-endian bytes.
    QByteArray bytes(7, '\0');
    bytes[0] = static_cast<char>(date.year() % 100);
    bytes[1] = static_cast<char>(date.month());
    bytes[2] = static_cast<char>(date.day());
    putLe32(bytes.data() + 3, count);
    return bytes;
}

QVector<DbfField> layoutFields(const QList<DbFieldSpec>& definitions)
{
    // A letter first, then up to nine letters, digits or underscores, for ten characters at most.
    static const QRegularExpression validName(QStringLiteral("^[A-Z][A-Z0-9_]{0,9}$"));
    if (definitions.isEmpty() || definitions.size() > 255)
        throw TableError(QStringLiteral("a table needs 1 to 255 fields"));
    QVector<DbfField> fields;
    int offset = 1;
    for (const DbFieldSpec& definition : definitions) {
        DbfField field;
        const QString name = definition.name.trimmed().toUpper();
        if (!validName.match(name).hasMatch())
            throw TableError(QStringLiteral("\"%1\" is not a valid field name").arg(definition.name));
        field.name = name.toLatin1();
        // Duplicates are compared after upper-casing, so "name" and "NAME" clash.
        for (const DbfField& other : fields) {
            if (other.name == field.name)
                throw TableError(QStringLiteral("the field %1 is given twice").arg(name));
        }
        field.type = static_cast<char>(definition.type.toUpper().toLatin1());
        field.length = definition.length;
        // Only N keeps its decimals; every other type gets 0 whatever was given.
        field.decimals = field.type == 'N' ? definition.decimals : 0;
        if (field.type == 'D')
            field.length = 8;
        else if (field.type == 'L')
            field.length = 1;
        else if (field.type == 'M')
            field.length = 10;
        // F passes checkField when a table is read but is refused here, so a new table gets only
        // the five listed types.
        const QString wrong = field.type == 'F' ? QStringLiteral("one of the types C, D, L, N or M")
                                                : checkField(field.type, field.length, field.decimals);
        if (!wrong.isEmpty())
            throw TableError(QStringLiteral("field %1 needs %2").arg(name, wrong));
        field.offset = offset;
        offset += field.length;
        fields.append(field);
    }
    // The header stores the record length in 16 bits, which sets this limit.
    if (offset > 65535)
        throw TableError(QStringLiteral("the record is longer than 65535 bytes"));
    return fields;
}

QByteArray newHeader(const QVector<DbfField>& fields, quint8 flags, quint8 codePageMark, const QDate& today)
{
    bool memo = false;
    int recordLength = 1;
    for (const DbfField& field : fields) {
        memo = memo || field.type == 'M';
        recordLength += field.length;
    }
    // Header, descriptors, terminator and the one filler byte FoxPro 2.x tables carry.
    const int headerLength = 32 + 32 * int(fields.size()) + 2;
    QByteArray bytes(headerLength, '\0');
    // The version follows from the fields: any memo field selects the memo-file version.
    bytes[0] = static_cast<char>(memo ? VersionFoxProMemo : VersionPlain);
    // The record count starts at 0, with the date bytes taken from today.
    bytes.replace(1, 7, dateAndCount(today, 0));
    bytes[8] = static_cast<char>(headerLength & 0xFF);
    bytes[9] = static_cast<char>(headerLength >> 8);
    bytes[10] = static_cast<char>(recordLength & 0xFF);
    bytes[11] = static_cast<char>(recordLength >> 8);
    bytes[28] = static_cast<char>(flags);
    bytes[29] = static_cast<char>(codePageMark);
    for (int i = 0; i < fields.size(); ++i) {
        char* d = bytes.data() + 32 + 32 * i;
        // Names are at most 10 bytes, so the zero fill leaves each one NUL-terminated within its
        // 11 bytes.
        std::memcpy(d, fields.at(i).name.constData(), static_cast<std::size_t>(fields.at(i).name.size()));
        d[11] = fields.at(i).type;
        d[16] = static_cast<char>(fields.at(i).length);
        d[17] = static_cast<char>(fields.at(i).decimals);
    }
    bytes[32 + 32 * fields.size()] = 0x0D;
    return bytes;
}

// Text fields are blank as spaces; binary fields (the 4-byte memo pointers of Visual
// FoxPro tables) as zeros, which is "no memo" there.
QByteArray blankRecord(const DbfHeader& header)
{
    // Filling with spaces also sets the deletion flag at byte 0 to a space.
    QByteArray record(header.recordLength, ' ');
    for (const DbfField& field : header.fields) {
        if (field.type == 'M' && field.length == 4)
            std::memset(record.data() + field.offset, 0, 4);
    }
    return record;
}

QVariant decode(const DbfField& field, const char* record, const TextCodec& codec)
{
    const char* data = record + field.offset;
    switch (field.type) {
    case 'C': return codec.decode(data, field.length);
    case 'D': {
        int digits[8];
        for (int i = 0; i < 8; ++i) {
            // Any non-digit, including the eight spaces of a blank date, decodes to a null QDate.
            if (data[i] < '0' || data[i] > '9')
                return QDate();
            digits[i] = data[i] - '0';
        }
        // Digits that form no real day, such as month 13, give an invalid QDate.
        return QDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                     digits[6] * 10 + digits[7]);
    }
    // Only T, t, Y and y count as true, so a blank logical decodes the same as false.
    case 'L': return data[0] == 'T' || data[0] == 't' || data[0] == 'Y' || data[0] == 'y';
    default: {
        // Covers N and F fields alike, with blanks around the digits dropped.
        const QByteArrayView text = QByteArrayView(data, field.length).trimmed();
        if (field.decimals == 0) {
            bool whole = false;
            const qint64 value = text.toLongLong(&whole);
            // With no decimals, a whole number comes back as qint64, and a blank field gives 0 as
            // qint64. Text such as "1.5" falls through to double.
            if (whole || text.isEmpty())
                return value;
        }
        // Text that does not parse gives 0.0.
        return text.toDouble();
    }
    }
}

void encode(const DbfField& field, const QVariant& value, char* record, const TextCodec& codec)
{
    char* data = record + field.offset;
    const auto name = [&field] { return QString::fromLatin1(field.name); };
    switch (field.type) {
    case 'C': codec.fit(codec.encode(value.toString()), data, field.length); return;
    case 'D': {
        const QDate date = value.toDate();
        // Null, invalid or out-of-range dates are written as eight spaces, which decode reads back
        // as a null date.
        if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
            std::memset(data, ' ', 8);
            return;
        }
        // DTOS: yyyyMMdd.
        int digits = date.year() * 10000 + date.month() * 100 + date.day();
        for (int i = 7; i >= 0; --i, digits /= 10)
            data[i] = char('0' + digits % 10);
        return;
    }
    // A null value writes a blank, which decode reads as false.
    case 'L': data[0] = value.isNull() ? ' ' : (value.toBool() ? 'T' : 'F'); return;
    default: break;
    }
    QByteArray text;
    // Null values and blank strings leave text empty, so the whole field becomes spaces.
    if (!value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())) {
        bool number = false;
        const double real = value.toDouble(&number);
        if (!number || !std::isfinite(real))
            throw TableError(QStringLiteral("\"%1\" is not a number for the field %2").arg(value.toString(), name()));
        // Integer-typed values are written from toLongLong, so large integers skip the conversion
        // through double.
        const bool integral = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int ||
                              value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong ||
                              value.typeId() == QMetaType::Long;
        // For example, 2.5 with 0 decimals is rounded to 3 and written as "3".
        if (field.decimals == 0 && integral)
            text = QByteArray::number(value.toLongLong());
        else
            text = QByteArray::number(roundHalfAway(real, field.decimals), 'f', field.decimals);
        // Rounding a small negative can give "-0", as -0.001 does at 0 decimals.
        if (text == "-0")
            text = "0";
        // A number wider than the field is refused rather than cut, such as 12345 in a width-4
        // field.
        if (text.size() > field.length)
            throw TableError(QStringLiteral("%1 does not fit the field %2 (%3 places)")
                                 .arg(QString::fromLatin1(text), name())
                                 .arg(field.length));
    }
    // The text is right-aligned, so "42" in width 5 is written as "   42".
    std::memset(data, ' ', static_cast<std::size_t>(field.length - text.size()));
    std::memcpy(data + field.length - text.size(), text.constData(), static_cast<std::size_t>(text.size()));
}

quint32 memoBlock(const DbfField& field, const char* record)
{
    const char* data = record + field.offset;
    // Four blanks in a binary pointer are a blank field as text tables have it: no memo.
    if (field.length == 4)
        return isBlank(data, 4) ? 0 : readLe32(reinterpret_cast<const unsigned char*>(data));
    // A text pointer that starts with NUL or is all blank means no memo.
    if (data[0] == '\0' || isBlank(data, field.length))
        return 0;
    quint64 block = 0;
    for (int i = 0; i < field.length; ++i) {
        // Only digits count and every other byte is skipped, so "     12" gives block 12.
        if (data[i] >= '0' && data[i] <= '9')
            block = block * 10 + quint64(data[i] - '0');
    }
    // A number no block can have is damage, not "no memo": it points past every file.
    return block > 0xFFFFFFFFu ? 0xFFFFFFFFu : quint32(block);
}

void setMemoBlock(const DbfField& field, char* record, quint32 block)
{
    char* data = record + field.offset;
    if (field.length == 4) {
        // A binary pointer stores the block as four little-endian bytes, where 0 means no memo.
        putLe32(data, block);
        return;
    }
    std::memset(data, ' ', static_cast<std::size_t>(field.length));
    // Block 0 leaves a text pointer all spaces, which memoBlock reads as 0.
    if (block == 0)
        return;
    const QByteArray digits = QByteArray::number(block);
    // The digits are right-aligned; a 32-bit block has at most 10 digits, which fits the 10-byte
    // width.
    std::memcpy(data + field.length - digits.size(), digits.constData(), static_cast<std::size_t>(digits.size()));
}

} // namespace Dbf
