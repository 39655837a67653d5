#pragma once

#include "platform/Export.h"

#include <QString>

class QMenu;
class QWidget;

// Drops menu down under a tool bar button, aligned with the button's left edge; where the
// screen has no room below, the menu opens above the button instead, so that it never
// covers it. The position is taken from the button at each call.
//
// window is the window (or any widget) that holds the tool bars; the tool bar is its
// QToolBar child whose objectName is toolBarName. The button is the tool bar action whose
// QAction::data() is the int buttonId (tool bar buttons carry their command id that way).
// Without such a tool bar or such a visible button nothing happens. A CommandMenu that
// has no owner yet gets the tool bar's window as its owner, so that the picked item runs
// there. The menu is not taken over: its creator keeps it.
ORVEX_EXPORT void ShowButtonMenu(QWidget* window, int buttonId, QMenu* menu,
                                 const QString& toolBarName = QStringLiteral("MainToolBar"));
