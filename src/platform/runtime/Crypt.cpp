#include "platform/runtime/Crypt.h"

#include <QList>

namespace {

// A key stream that depends on the key, the key character and the position, so that
// repeated characters of the text do not give repeated characters of the result.
char32_t keyStreamAt(const QList<uint>& key, qsizetype position, uint keySum)
{
    const uint k = key.at(position % key.size());
    const uint mixed = k * 31u + static_cast<uint>(position) * 17u + keySum;
    return static_cast<char32_t>(mixed & 0x1Fu);
}

} // namespace

QString Crypt(const QString& text, const QString& key)
{
    const QList<uint> keyPoints = key.toUcs4();
    if (keyPoints.isEmpty() || text.isEmpty())
        return text;

    uint keySum = 0;
    for (uint k : keyPoints)
        keySum += k;

    const QList<uint> points = text.toUcs4();
    std::u32string result;
    result.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        result.push_back(static_cast<char32_t>(points.at(i)) ^ keyStreamAt(keyPoints, i, keySum));
    return QString::fromUcs4(result.data(), static_cast<qsizetype>(result.size()));
}
