#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include "transfer/SessionStatusOwner.h"

// A window that takes a session's status reports, as the main window does.
class StatusOwnerWindow : public QWidget, public SessionStatusOwner
{
    Q_OBJECT

public:
    QList<QPair<int, QString>> reports;

    bool SessionStatus(const MailStatusReport& report) override
    {
        reports.append({report.code, report.information});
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
