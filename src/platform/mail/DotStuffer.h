#pragma once

// The transparency of SMTP DATA (RFC 5321, 4.5.2) for a message sent piece by piece
// (internal to this folder): a line that starts with "." gets a second one, and the
// end-of-data line follows the message.
#include <QByteArray>

class DotStuffer
{
public:
    // The piece as it goes over the connection.
    QByteArray stuff(const QByteArray& piece);
    // The end of the data: a line end when the message did not end with one, then ".".
    QByteArray end() const;

private:
    bool m_atLineStart = true;
};
