#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure inside the table engine: thrown by the byte-level core and turned into a
// DbError at the DbServer boundary. The message names the file and what is wrong.
class TableError : public std::exception
{
public:
    explicit TableError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
