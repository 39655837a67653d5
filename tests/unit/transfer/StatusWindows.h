#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QWidget>

#include "transfer/SessionStatusOwner.h"

#include <functional>

// A window that takes a session's status reports: records each one, runs the test's hook
// on it and answers with answer.
class StatusWindow : public QWidget, public SessionStatusOwner
{
    Q_OBJECT

public:
    QList<QPair<int, QString>> reports;
    std::function<void(int code)> onReport;
    bool answer = true;

    bool SessionStatus(const MailStatusReport& report) override
    {
        reports.append({report.code, report.information});
        if (onReport)
            onReport(report.code);
        return answer;
    }

    int count(int code) const
    {
        int n = 0;
        for (const auto& report : reports)
            n += report.first == code ? 1 : 0;
        return n;
    }

    quint64 byteTotal(int code) const
    {
        quint64 total = 0;
        for (const auto& report : reports)
            if (report.first == code)
                total += report.second.toULongLong();
        return total;
    }

    bool anyText(const QString& text) const
    {
        for (const auto& report : reports)
            if (report.second == text)
                return true;
        return false;
    }
};

// Objects that cannot take status reports: they are not SessionStatusOwners, whatever
// methods they declare.
class PlainWindow : public QWidget
{
    Q_OBJECT
};

class VoidStatusObject : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void InternetStatus(int, const QString&) { ++calls; }

public:
    int calls = 0;
};

class InvokableStatusWindow : public QWidget
{
    Q_OBJECT

public:
    Q_INVOKABLE bool InternetStatus(int, const QString&) { return true; }
};
