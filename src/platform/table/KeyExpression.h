#pragma once

#include "platform/table/DbfFormat.h"

#include <QString>

#include <vector>

class TextCodec;

// The key expression of an index tag, compiled against the table's fields.
//
// Supported: character expressions built from field names, "+", DTOS(date field),
// UPPER(character expression) and STR(numeric field[, length[, decimals]]); names in
// any case, blanks anywhere. Anything else is refused with a TableError that names
// the expression, because a key we cannot compute is a key we cannot maintain.
class KeyExpression
{
public:
    // The longest key the index pages can hold with at least two keys per branch page.
    static constexpr int MaxKeyLength = 240;

    static KeyExpression compile(const QString& text, const QVector<DbfField>& fields);

    const QString& text() const { return m_text; }
    int length() const { return m_root.length; }

    // Writes the key of a record (length() bytes) to key.
    void evaluate(const char* record, char* key, const TextCodec& codec) const;

    // The text in a form for comparing two expressions: upper case, no blanks.
    static QString normalized(const QString& text);

    struct Node
    {
        enum class Kind { Field, Dtos, Str, Upper, Concat };
        Kind kind = Kind::Field;
        int offset = 0; // Field, Dtos, Str: where the field lies in the record
        int fieldLength = 0;
        int length = 0;   // bytes this node produces
        int decimals = 0; // Str
        std::vector<Node> children;
    };

private:
    void evaluate(const Node& node, const char* record, char* out, const TextCodec& codec) const;

    QString m_text;
    Node m_root;
};
