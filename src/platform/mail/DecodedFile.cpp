/*
 * Owns a decoded attachment file until a message of the matching store takes it; the destructor
 * deletes the file when none took it.
 */
#include "platform/mail/DecodedFile.h"

#include <QFile>

DecodedFile::DecodedFile(const CStorage* storage, QString storedName, QString path)
    : m_storage(storage)
    , m_storedName(std::move(storedName))
    , m_path(std::move(path))
{
}

DecodedFile::~DecodedFile()
{
    // A failed removal only logs a warning, and the file stays where it is.
    if (!m_taken && QFile::exists(m_path) && !QFile::remove(m_path))
        qWarning("The decoded attachment of a message that was not stored could not be removed");
}

bool DecodedFile::Take(const CStorage* storage)
{
    if (m_taken || storage != m_storage)
        return false;
    m_taken = true;
    return true;
}
