#pragma once

#include "platform/Export.h"

#include <QChar>
#include <QString>

// A field of a table to create: name (at most 10 letters, digits or "_", starting with
// a letter), type and width.
//  'C' character, 1-254 bytes      'D' date (width 8)      'L' logical (width 1)
//  'N' numeric, 1-20 with 0-15 decimals (the point and sign count in the width)
//  'M' memo: text of any length in the memo file (width 10)
// Widths of D, L and M are fixed; what is given for them is ignored.
struct ORVEX_EXPORT DbFieldSpec
{
    QString name;
    QChar type;
    int length = 0;
    int decimals = 0;
};

// A tag of a table's compound index: its name (at most 10 characters) and its key
// expression. Key expressions are character expressions made of field names joined
// by "+", and the functions DTOS(date field), UPPER(character expression) and
// STR(numeric field[, length[, decimals]]), e.g. "BOXID+DTOS(E_DATE)". The key is
// at most 240 bytes long.
struct ORVEX_EXPORT DbTagSpec
{
    QString name;
    QString expression;
};

// The text encoding of a new table (see TextCodec): UTF-8 keeps every character;
// Windows-1252 is what FoxPro programs on Western Windows expect.
enum class DbCodePage { Utf8, Windows1252 };

// What went wrong in a table operation.
struct ORVEX_EXPORT DbError
{
    QString fileName;    // the table's file name, e.g. "EMAIL.DBF"
    QString operation;   // the DbServer operation, e.g. "Open", "Commit"
    QString description; // what is wrong, naming the file concerned

    bool isEmpty() const { return description.isEmpty(); }
    // One line for the user: "<operation> on <file>: <description>".
    QString text() const;
};
