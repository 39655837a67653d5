// DbServer::Create: a new, empty table with its memo file and compound index.
#include "platform/table/DbServer.h"
#include "platform/table/SharedTable.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Normalizes each tag name by trimming and upper-casing it, so " cust_id " becomes "CUST_ID". The
// name must then be 1 to 10 characters of A–Z, 0–9 or underscore, and must not start with a digit.
// Each expression is compiled against the field layout, giving its canonical text and key length.
// Tags keep the order they were given in.
std::vector<CdxTagContent> checkedTags(const QList<DbTagSpec>& tags, const QVector<DbfField>& fields)
{
    static const QRegularExpression validName(QStringLiteral("^[A-Z_][A-Z0-9_]{0,9}$"));
    std::vector<CdxTagContent> contents;
    for (const DbTagSpec& tag : tags) {
        CdxTagContent content;
        content.name = tag.name.trimmed().toUpper();
        if (!validName.match(content.name).hasMatch())
            throw TableError(QStringLiteral("\"%1\" is not a valid tag name").arg(tag.name));
        // Duplicates are compared after normalization, so "name" and "NAME" count as the same tag.
        for (const CdxTagContent& other : contents) {
            if (other.name == content.name)
                throw TableError(QStringLiteral("the tag %1 is given twice").arg(content.name));
        }
        const KeyExpression expression = KeyExpression::compile(tag.expression, fields);
        content.expression = expression.text();
        content.keyLength = expression.length();
        contents.push_back(std::move(content));
    }
    return contents;
}

} // namespace

bool DbServer::Create(const FileSpec& file, const QList<DbFieldSpec>& fields, const QList<DbTagSpec>& tags,
                      DbCodePage codePage)
{
    // Computed before the try block so the catch can still name the table in its error.
    const TablePaths paths = TablePaths::of(TablePaths::tableFile(file));
    try {
        // Fields and tags are all validated before any file is touched, so a bad spec leaves
        // nothing on disk.
        const QVector<DbfField> layout = Dbf::layoutFields(fields);
        std::vector<CdxTagContent> contents = checkedTags(tags, layout);
        if (QFileInfo::exists(paths.table))
            throw TableError(QStringLiteral("%1 already exists").arg(QFileInfo(paths.table).fileName()));

        // A memo file is created only when at least one field has type 'M'.
        bool memo = false;
        for (const DbfField& field : layout)
            memo = memo || field.type == 'M';
        if (memo) {
            TableFile memoFile = TableFile::createNew(paths.memo);
            MemoFile::initialize(memoFile);
            memoFile.sync();
        }
        // An index file is written only when there is at least one tag; the header's
        // structural-index flag follows the same choice.
        if (!contents.empty()) {
            TableFile indexFile = TableFile::createNew(paths.index);
            CdxIndex::writeNew(indexFile, contents);
            indexFile.sync();
        }
        // The table comes last and appears under its name only when complete: a table
        // that exists always has its companions.
        const QString draft = paths.table + QStringLiteral(".create");
        {
            TableFile table = TableFile::createNew(draft);
            // The code page is recorded as a single mark byte in the header: the UTF-8 mark or the
            // Windows-1252 mark.
            const quint8 mark = codePage == DbCodePage::Utf8 ? TextCodec::Utf8Mark : TextCodec::Windows1252Mark;
            QByteArray bytes =
                Dbf::newHeader(layout, contents.empty() ? 0 : Dbf::FlagStructuralIndex, mark, QDate::currentDate());
            // A new table is just the header followed by the end-of-file byte, with no records.
            bytes.append(Dbf::EndOfFile);
            table.write(0, bytes.constData(), bytes.size());
            table.sync();
        }
        TableFile::publish(draft, paths.table);
        return true;
    } catch (const TableError& error) {
        // Only TableError is turned into a delivered DbError and a false result; any other
        // exception propagates to the caller.
        deliver(DbError{QFileInfo(paths.table).fileName(), QStringLiteral("Create"), error.message()});
        return false;
    }
}
