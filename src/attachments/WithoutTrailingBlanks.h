#pragma once

#include <QString>

// text without the white space at its end; the start stays as it is.
inline QString WithoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}
