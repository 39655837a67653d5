#pragma once

#include "platform/table/DbTypes.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QVariant>
#include <QVector>

class TableFile;
class TextCodec;

// A field as the table file describes it; offset is its position inside the record
// (the deleted flag is byte 0).
struct DbfField
{
    QByteArray name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
    int offset = 0;
};

// The fixed part of a DBF file: what the header and the field descriptors say.
struct DbfHeader
{
    quint8 version = 0;
    quint32 recordCount = 0;
    quint16 headerLength = 0;
    quint16 recordLength = 0;
    quint8 flags = 0;
    quint8 codePageMark = 0;
    QVector<DbfField> fields;

    bool hasMemo() const;
    bool hasStructuralIndex() const;
    // Index of the field of that name (any case), or -1.
    int fieldIndex(const QString& name) const;
    qint64 recordOffset(qint64 recNo) const { return headerLength + (recNo - 1) * qint64(recordLength); }
};

// The dBase table format in its FoxPro 2.x form: byte layouts of the header, the field
// descriptors and the field values.
namespace Dbf {

constexpr quint8 VersionPlain = 0x03;      // no memo file
constexpr quint8 VersionFoxProMemo = 0xF5; // FoxPro 2.x with an FPT memo file
constexpr quint8 FlagStructuralIndex = 0x01;
constexpr quint8 FlagVisualMemo = 0x02;
constexpr char Live = ' ';
constexpr char Deleted = '*';
constexpr char EndOfFile = 0x1A;

// Reads and checks the header and the field descriptors; throws naming what is wrong.
DbfHeader readHeader(const TableFile& file);
// The record count as the header says it now.
quint32 readRecordCount(const TableFile& file);
// Bytes 1-7 of the header: last-update date (year modulo 100) and record count.
QByteArray dateAndCount(const QDate& date, quint32 count);

// Checks the fields of a new table and lays them out.
QVector<DbfField> layoutFields(const QList<DbFieldSpec>& definitions);
// A complete header for a new, empty table.
QByteArray newHeader(const QVector<DbfField>& fields, quint8 flags, quint8 codePageMark, const QDate& today);

QByteArray blankRecord(const DbfHeader& header);

// A field's value as the DbServer hands it out (not for memo fields):
// C blank-padded QString, D QDate (invalid when blank), L bool, N qint64 without
// decimals and double with them (0 when blank).
QVariant decode(const DbfField& field, const char* record, const TextCodec& codec);
// Stores a value into the record; throws when a number does not fit the field.
void encode(const DbfField& field, const QVariant& value, char* record, const TextCodec& codec);

// The memo block a memo field points to; 0 when it has no memo. A number too large
// for a block gives 0xFFFFFFFF, a block that no memo file reaches.
quint32 memoBlock(const DbfField& field, const char* record);
void setMemoBlock(const DbfField& field, char* record, quint32 block);

} // namespace Dbf
