#pragma once
// A window's controls by name, indexed in one walk at the second look-up:
// for code that looks up many names at once (a settings copy, a batch of
// control changes), where a search per name walked the whole window again
// each time.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class NamedControls {
 public:
  explicit NamedControls(const QWidget& root) : root_(root) {}

  // What root.findChild<QWidget*>(name) gives: among controls of one name,
  // the first findChild meets. The window must not gain controls while the
  // index is in use; a control removed or renamed meanwhile is looked for
  // again.
  QWidget* Find(const QString& name) const;
  // The control of that name as a T: findChild<T*>(name).
  template <class T>
  T* Find(const QString& name) const {
    QWidget* w = Find(name);
    if (!w) return nullptr;
    if (auto* t = qobject_cast<T*>(w)) return t;
    return root_.findChild<T*>(name);  // an earlier control of the name is no T
  }

 private:
  // `parent`'s children as findChild meets them: its direct children first,
  // then each child's own.
  void Index(const QObject& parent) const;

  const QWidget& root_;
  mutable QHash<QString, QPointer<QWidget>> named_;
  mutable bool searchedOnce_ = false, indexed_ = false;
};
