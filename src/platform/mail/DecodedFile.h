#pragma once

#include <QString>

class CStorage;

// A file of the message store that the content of an attachment was decoded into while its
// message was read, before the message is stored (internal to this folder). Copies of the
// message share it: the first one that the store saves takes the file as its own (Take);
// when the last copy goes and none took it, the file is removed.
class DecodedFile
{
public:
    DecodedFile(const CStorage* storage, QString storedName, QString path);
    ~DecodedFile();
    DecodedFile(const DecodedFile&) = delete;
    DecodedFile& operator=(const DecodedFile&) = delete;

    QString StoredName() const { return m_storedName; }
    QString Path() const { return m_path; }
    // Makes the file the stored file of a message of storage; false when it belongs to
    // another store or a message took it before.
    [[nodiscard]] bool Take(const CStorage* storage);

private:
    const CStorage* m_storage;
    QString m_storedName;
    QString m_path;
    bool m_taken = false;
};
