#pragma once

#include "platform/Export.h"

#include <QTableView>

class DbTableModel;

// The browse grid of the address lookup: one row per contact in the server's order,
// the highlighted row being the server's current record. A double click on a cell
// adds that contact to the lookup's address list (cellDoubleClicked) instead of
// editing it.
class ORVEX_EXPORT LookUpDataBrowser : public QTableView
{
    Q_OBJECT

public:
    explicit LookUpDataBrowser(QWidget* parent = nullptr);

    void Use(DbTableModel* model);
    DbTableModel* Model() const { return m_model; }

Q_SIGNALS:
    void cellDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void showCurrentRow(int row);

    DbTableModel* m_model = nullptr;
};
