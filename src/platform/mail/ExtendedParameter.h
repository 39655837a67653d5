#pragma once

// Header parameters in the extended form of RFC 2231 (internal to this folder).

#include <QByteArray>
#include <QString>

// The parameter name=value as "name*0*=utf-8''...", "name*1*=..." ... joined by ";\n\t"
// (the caller puts the first one after its own ";"): the value's UTF-8 percent-encoded,
// cut into segments of at most about 60 characters, each segment ending on a character
// boundary so that every piece decodes on its own.
QByteArray ExtendedParameter(const QByteArray& name, const QString& value);
