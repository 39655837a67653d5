#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

// What the table workload feeds both engines and what it measures of each.

// The content of mail number i, the same for both engines.
struct BenchMail
{
    QString box;
    QDate date;
    QString time;
    QString to;
    QString from;
    QString subject;
    qint64 size = 0;
    QString header;
    QString body;
};

class BenchMailMaker
{
public:
    explicit BenchMailMaker(int rows);
    BenchMail make(int i) const;

private:
    int m_rows;
    QString m_text;
};

// Seconds of one workload, and what the scan and the seeks found (which must agree
// between the engines).
struct BenchFigures
{
    double append = 0;
    double scan = 0;
    double seek = 0;
    double pack = 0;
    qint64 scanned = 0;
    qint64 scannedSize = 0; // sum of the sizes the scan read
    qint64 found = 0;
};

// Random mails to seek, the same for both engines.
std::vector<int> benchSeekTargets(int rows);

// Wall-clock seconds that work takes.
double benchSeconds(const std::function<void()>& work);
