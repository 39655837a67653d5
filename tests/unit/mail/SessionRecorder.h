/*
 * Collects a session's status reports for tests. record keeps each non-yield report in arrival
 * order, and texts, byteTotal and anyTextContains query that list by code or by text.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// Records every status report of a session and answers the yield reports through a
// function the test chooses (true when none).
struct StatusLog
{
    QList<QPair<int, QString>> reports;
    std::function<bool()> onYield;
    int yields = 0;

    bool record(int code, const QString& text, int yieldCode)
    {
        if (code == yieldCode) {
            ++yields;
            // An unset onYield answers true. Yields are only counted and never stored in reports.
            return onYield ? onYield() : true;
        }
        reports.append({code, text});
        return true;
    }

    QStringList texts(int code) const
    {
        QStringList result;
        for (const auto& report : reports)
            if (report.first == code)
                result.append(report.second);
        return result;
    }

    qint64 byteTotal(int code) const
    {
        qint64 total = 0;
        // Each text is read as an integer, and a text that is not a number adds 0; for example,
        // reports "512" and "300" give 812.
        for (const QString& text : texts(code))
            total += text.toLongLong();
        return total;
    }

    bool anyTextContains(const QString& part) const
    {
        for (const auto& report : reports)
            if (report.second.contains(part))
                return true;
        return false;
    }
};
