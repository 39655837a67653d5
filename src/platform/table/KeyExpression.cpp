/*
 * Compiles an index tag's key expression into a tree of nodes and fills key bytes from a record by
 * walking that tree. A recursive-descent Parser reads the text once, checking each part's type as
 * it builds its node, and refuses anything outside the supported forms with a TableError.
 * compile() then demands a character result of 1 to MaxKeyLength bytes. evaluate() has every node
 * write exactly its length in bytes, so the layout of a key is fixed once at compile time.
 */
#include "platform/table/KeyExpression.h"

#include "platform/table/TableError.h"
#include "platform/table/TextCodec.h"

#include <cmath>
#include <cstring>

namespace {

// Other covers every field type that no supported form accepts, such as logical or memo fields, so
// such a field is refused wherever it appears.
enum class Type { Character, Date, Numeric, Other };

struct Typed
{
    KeyExpression::Node node;
    Type type = Type::Other;
};

// Holds references to the text and the fields, so it must not outlive the call that builds it;
// m_at is the position of the next unread character.
class Parser
{
public:
    Parser(const QString& text, const QVector<DbfField>& fields)
        : m_text(text)
        , m_fields(fields)
    {
    }

    Typed parse()
    {
        Typed result = expression();
        skipBlanks();
        // Anything left after a complete expression, such as a second field name without "+", is
        // refused rather than ignored.
        if (m_at < m_text.size())
            refuse(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_at)));
        return result;
    }

private:
    // Terms joined by "+" become one Concat node whose length is the sum of its parts, e.g. NAME
    // (20) + CITY (15) gives a 35-byte node; a lone term is returned unchanged.
    Typed expression()
    {
        Typed first = term();
        skipBlanks();
        if (!peek(QLatin1Char('+')))
            return first;
        Typed concat;
        concat.type = Type::Character;
        concat.node.kind = KeyExpression::Node::Kind::Concat;
        appendCharacter(concat, std::move(first));
        while (peek(QLatin1Char('+'))) {
            ++m_at;
            appendCharacter(concat, term());
            skipBlanks();
        }
        return concat;
    }

    void appendCharacter(Typed& concat, Typed part)
    {
        if (part.type != Type::Character)
            refuse(QStringLiteral("\"+\" joins character values only"));
        concat.node.length += part.node.length;
        concat.node.children.push_back(std::move(part.node));
    }

    Typed term()
    {
        skipBlanks();
        if (peek(QLatin1Char('('))) {
            ++m_at;
            Typed inner = expression();
            expect(QLatin1Char(')'));
            return inner;
        }
        const QString name = identifier();
        skipBlanks();
        // A name not followed by "(" is a field; one followed by it is a function call.
        if (!peek(QLatin1Char('(')))
            return field(name);
        ++m_at;
        Typed result;
        if (name == QLatin1String("DTOS"))
            result = dtos();
        else if (name == QLatin1String("UPPER"))
            result = upper();
        else if (name == QLatin1String("STR"))
            result = str();
        else
            refuse(QStringLiteral("the function %1 is not supported").arg(name));
        expect(QLatin1Char(')'));
        return result;
    }

    Typed field(const QString& name)
    {
        for (const DbfField& f : m_fields) {
            // identifier() has already upper-cased the name, and it must equal the field's stored
            // name exactly.
            if (QString::fromLatin1(f.name) != name)
                continue;
            Typed result;
            result.node.kind = KeyExpression::Node::Kind::Field;
            result.node.offset = f.offset;
            result.node.fieldLength = f.length;
            result.node.length = f.length;
            result.node.decimals = f.decimals;
            result.type = f.type == 'C'                    ? Type::Character
                          : f.type == 'D'                  ? Type::Date
                          : f.type == 'N' || f.type == 'F' ? Type::Numeric
                                                           : Type::Other;
            return result;
        }
        refuse(QStringLiteral("the table has no field %1").arg(name));
    }

    Typed dtos()
    {
        Typed arg = term();
        // DTOS accepts only a bare date field, not a computed date, because evaluation reads the
        // eight stored YYYYMMDD bytes at the field's offset.
        if (arg.type != Type::Date || arg.node.kind != KeyExpression::Node::Kind::Field)
            refuse(QStringLiteral("DTOS() takes a date field"));
        // The field node is reused, keeping its offset, and only its kind, length and type change.
        arg.node.kind = KeyExpression::Node::Kind::Dtos;
        arg.node.length = 8;
        arg.type = Type::Character;
        return arg;
    }

    Typed upper()
    {
        // Unlike DTOS and STR, UPPER takes a full expression, so UPPER(FIRST + LAST) is accepted;
        // the node produces as many bytes as its argument.
        Typed arg = expression();
        if (arg.type != Type::Character)
            refuse(QStringLiteral("UPPER() takes a character value"));
        Typed result;
        result.type = Type::Character;
        result.node.kind = KeyExpression::Node::Kind::Upper;
        result.node.length = arg.node.length;
        result.node.children.push_back(std::move(arg.node));
        return result;
    }

    Typed str()
    {
        Typed arg = term();
        if (arg.type != Type::Numeric || arg.node.kind != KeyExpression::Node::Kind::Field)
            refuse(QStringLiteral("STR() takes a numeric field"));
        // Without arguments STR gives 10 bytes and no decimals; STR(PRICE, 8, 2) gives 8 bytes
        // with two decimals, and STR(PRICE, 5, 5) is refused because the decimals leave no room.
        int length = 10;
        int decimals = 0;
        skipBlanks();
        if (peek(QLatin1Char(','))) {
            ++m_at;
            length = number();
            skipBlanks();
            if (peek(QLatin1Char(','))) {
                ++m_at;
                decimals = number();
            }
        }
        if (length < 1 || length > 20 || decimals < 0 || decimals >= length)
            refuse(QStringLiteral("STR() needs a length of 1 to 20 and fewer decimals"));
        arg.node.kind = KeyExpression::Node::Kind::Str;
        arg.node.length = length;
        arg.node.decimals = decimals;
        arg.type = Type::Character;
        return arg;
    }

    QString identifier()
    {
        skipBlanks();
        const qsizetype start = m_at;
        while (m_at < m_text.size() && (m_text.at(m_at).isLetterOrNumber() || m_text.at(m_at) == QLatin1Char('_')))
            ++m_at;
        if (m_at == start)
            refuse(m_at < m_text.size() ? QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_at))
                                        : QStringLiteral("it ends too early"));
        // Upper-casing lets field and function names match in any case.
        return m_text.mid(start, m_at - start).toUpper();
    }

    int number()
    {
        skipBlanks();
        const qsizetype start = m_at;
        while (m_at < m_text.size() && m_text.at(m_at).isDigit())
            ++m_at;
        // At most three digits keeps toInt() from overflowing; the allowed range is checked by the
        // caller.
        if (m_at == start || m_at - start > 3)
            refuse(QStringLiteral("a length must be a small whole number"));
        return m_text.mid(start, m_at - start).toInt();
    }

    void expect(QChar c)
    {
        skipBlanks();
        if (!peek(c))
            refuse(QStringLiteral("\"%1\" expected").arg(c));
        ++m_at;
    }

    bool peek(QChar c) const { return m_at < m_text.size() && m_text.at(m_at) == c; }

    void skipBlanks()
    {
        while (m_at < m_text.size() && m_text.at(m_at).isSpace())
            ++m_at;
    }

    // Marked noreturn so that field() and term() may end on a refusal without returning a value.
    [[noreturn]] void refuse(const QString& reason) const
    {
        throw TableError(QStringLiteral("the key expression \"%1\" is not supported: %2").arg(m_text, reason));
    }

    const QString& m_text;
    const QVector<DbfField>& m_fields;
    qsizetype m_at = 0;
};

// Writes value right-aligned in fixed-point form into exactly length bytes: 3.14159 with length 6
// and decimals 2 gives "  3.14", while text wider than length fills the whole field with
// asterisks.
void formatNumber(double value, int length, int decimals, char* out)
{
    QByteArray text = QByteArray::number(value, 'f', decimals);
    // Rounding turns -0.001 with two decimals into "-0.00"; the sign is dropped so that it keys
    // like zero.
    if (text.startsWith("-") && text.toDouble() == 0.0)
        text.remove(0, 1);
    if (text.size() > length) {
        std::memset(out, '*', static_cast<std::size_t>(length));
        return;
    }
    std::memset(out, ' ', static_cast<std::size_t>(length - text.size()));
    std::memcpy(out + length - text.size(), text.constData(), static_cast<std::size_t>(text.size()));
}

} // namespace

KeyExpression KeyExpression::compile(const QString& text, const QVector<DbfField>& fields)
{
    Typed compiled = Parser(text, fields).parse();
    if (compiled.type != Type::Character)
        throw TableError(
            QStringLiteral("the key expression \"%1\" is not supported: the key is not a character value").arg(text));
    if (compiled.node.length < 1 || compiled.node.length > MaxKeyLength)
        throw TableError(
            QStringLiteral("the key expression \"%1\" is not supported: its key is %2 bytes long, more than %3")
                .arg(text)
                .arg(compiled.node.length)
                .arg(MaxKeyLength));
    KeyExpression expression;
    // Leading and trailing blanks are dropped from the text that text() reports.
    expression.m_text = text.trimmed();
    expression.m_root = std::move(compiled.node);
    return expression;
}

void KeyExpression::evaluate(const char* record, char* key, const TextCodec& codec) const
{
    evaluate(m_root, record, key, codec);
}

void KeyExpression::evaluate(const Node& node, const char* record, char* out, const TextCodec& codec) const
{
    switch (node.kind) {
    case Node::Kind::Field: std::memcpy(out, record + node.offset, static_cast<std::size_t>(node.length)); return;
    case Node::Kind::Dtos: {
        const char* date = record + node.offset;
        bool digits = true;
        bool zeros = true;
        for (int i = 0; i < 8; ++i) {
            digits = digits && date[i] >= '0' && date[i] <= '9';
            zeros = zeros && date[i] == '0';
        }
        // Only eight digits that are not all zeros count as a date; a blank, zero or unreadable
        // date gives eight blanks, so all such dates share one key.
        if (digits && !zeros)
            std::memcpy(out, date, 8);
        else
            std::memset(out, ' ', 8);
        return;
    }
    case Node::Kind::Str: {
        // A blank or unreadable number parses as 0 and is formatted like zero.
        const double value = QByteArray(record + node.offset, node.fieldLength).trimmed().toDouble();
        formatNumber(value, node.length, node.decimals, out);
        return;
    }
    case Node::Kind::Upper:
        // The argument is written into place first and then upper-cased there by the codec, over
        // the same length.
        evaluate(node.children.front(), record, out, codec);
        codec.upper(out, node.length);
        return;
    case Node::Kind::Concat:
        for (const Node& child : node.children) {
            evaluate(child, record, out, codec);
            // Each child writes its bytes where the previous one ended.
            out += child.length;
        }
        return;
    }
}

QString KeyExpression::normalized(const QString& text)
{
    // E.g. "upper( name )+ DTOS(d)" becomes "UPPER(NAME)+DTOS(D)".
    QString result;
    for (QChar c : text) {
        if (!c.isSpace())
            result.append(c.toUpper());
    }
    return result;
}
