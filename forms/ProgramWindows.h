#pragma once
// The program's other windows, each created once at start (AppStartup) and
// found by its name when a handler needs it.
#include <QApplication>
#include <QWidget>

template <class T>
T* ProgramWindow(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(name))
      if (auto* window = qobject_cast<T*>(w)) return window;
  return nullptr;
}
