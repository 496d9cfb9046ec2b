#pragma once
// The program's other windows, each created once at start (AppStartup) and
// found by its name when a handler needs it.
#include <QApplication>
#include <QScreen>
#include <QWidget>

template <class T>
T* ProgramWindow(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(name))
      if (auto* window = qobject_cast<T*>(w)) return window;
  return nullptr;
}

// A child control with its object name and its place in the parent.
template <class W>
W* NamedAt(W* widget, const char* name, const QRect& place) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(place);
  return widget;
}

// Left = (screen width - window width) / 2, top likewise, each truncated
// toward zero.
inline void CentreOnScreen(QWidget& window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window.move((screen->geometry().width() - window.width()) / 2, (screen->geometry().height() - window.height()) / 2);
}
