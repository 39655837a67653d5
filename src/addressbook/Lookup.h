#pragma once

#include "platform/Export.h"

#include <QWidget>

class DbServer;
class DbTableModel;
class LookUpDataBrowser;

// The browse sub-window of the address lookup: a LookUpDataBrowser with the columns
// "Contact:" (CONTACT) and "Email:" (EMAIL) over the given server, or the owner's.
class ORVEX_EXPORT Lookup : public QWidget
{
    Q_OBJECT

public:
    Lookup(QWidget* owner, DbServer* server);

    LookUpDataBrowser* Browser() const { return m_browser; }
    DbTableModel* Model() const { return m_model; }

private:
    LookUpDataBrowser* m_browser;
    DbTableModel* m_model;
};
