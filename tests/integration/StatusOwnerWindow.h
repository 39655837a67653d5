#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

// A window that takes a session's status reports, as the main window does.
class StatusOwnerWindow : public QWidget
{
    Q_OBJECT

public:
    QList<QPair<int, QString>> reports;

    Q_INVOKABLE bool InternetStatus(int code, const QString& information)
    {
        reports.append({code, information});
        return true;
    }

    bool saw(int code) const
    {
        for (const auto& report : reports)
            if (report.first == code)
                return true;
        return false;
    }
};
