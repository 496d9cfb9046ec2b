#pragma once
// The pictures of the main window's tool-bar toggles, drawn in code in the
// button's text colour: a button without one is an empty grey square.
#include <QColor>
#include <QIcon>
#include <QString>

// The picture of the tool button `name`; a null icon for a button that has
// none drawn here.
QIcon ToolBarIcon(const QString& name, const QColor& ink);
