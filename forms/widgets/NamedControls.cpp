/*
 * Finds a window's controls by name, with a plain search the first time and through an index of
 * the whole window from the second look-up on.
 */
#include "forms/widgets/NamedControls.h"

void NamedControls::Index(const QObject& parent) const {
  for (QObject* child : parent.children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->objectName().isEmpty() && !named_.contains(w->objectName()))
      named_.insert(w->objectName(), w);
  for (QObject* child : parent.children()) Index(*child);
}

QWidget* NamedControls::Find(const QString& name) const {
  // One look-up costs a search; the walk that indexes pays from the second.
  if (!searchedOnce_) {
    searchedOnce_ = true;
    return root_.findChild<QWidget*>(name);
  }
  if (!indexed_) {
    Index(root_);
    indexed_ = true;
  }
  const auto it = named_.constFind(name);
  if (it == named_.constEnd()) return nullptr;
  // The QPointer is null once its control is deleted, and the name test catches a renamed one;
  // both lead to a fresh search.
  if (QWidget* w = it->data(); w && w->objectName() == name) return w;
  return root_.findChild<QWidget*>(name);
}
