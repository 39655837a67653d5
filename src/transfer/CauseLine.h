#pragma once

#include <QString>

// A failure report's text with the cause of the failure, in plain words, on a line of its
// own below it; the text alone when the cause is not known.
inline QString WithCause(const QString& text, const QString& cause)
{
    return cause.isEmpty() ? text : text + QLatin1Char('\n') + cause;
}
