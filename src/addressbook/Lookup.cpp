/*
 * Builds the address lookup's browse pane: a two-column table model over the server, shown by a
 * LookUpDataBrowser that fills the whole widget. The headers are named before the browser takes
 * the model, and the column widths scale with the font.
 */
#include "addressbook/Lookup.h"

#include "addressbook/LookUpDataBrowser.h"
#include "platform/table/DbServer.h"
#include "platform/table/DbTableModel.h"

#include <QHeaderView>
#include <QVBoxLayout>

Lookup::Lookup(QWidget* owner, DbServer* server)
    : QWidget(owner)
    , m_browser(new LookUpDataBrowser(this))
    , m_model(new DbTableModel(server, {QStringLiteral("CONTACT"), QStringLiteral("EMAIL")}, this))
{
    m_model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Contact:"));
    m_model->setHeaderData(1, Qt::Horizontal, QStringLiteral("Email:"));
    m_browser->Use(m_model);
    // Column widths of 33 and 35 characters.
    const int character = m_browser->fontMetrics().averageCharWidth();
    m_browser->horizontalHeader()->resizeSection(0, 33 * character);
    m_browser->horizontalHeader()->resizeSection(1, 35 * character);

    auto* layout = new QVBoxLayout(this);
    // With no margins, the grid reaches the widget's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
}
