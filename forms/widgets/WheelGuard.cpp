#include "forms/widgets/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace {

// The controls whose value a wheel changes; a scroll bar is the page's own.
bool ChangedByWheel(const QObject* object) {
  if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)) return true;
  return qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object);
}

class WheelGuard final : public QObject {
 public:
  explicit WheelGuard(QObject* parent) : QObject(parent) {}

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish) return false;
    if (!watched->isWidgetType()) return false;
    auto* control = static_cast<QWidget*>(watched);
    if (type == QEvent::Polish) {
      // The wheel would give the focus before any filter sees it. Every
      // widget is polished once at its first show: the cheap test first.
      if (control->focusPolicy() == Qt::WheelFocus && ChangedByWheel(watched)) control->setFocusPolicy(Qt::StrongFocus);
      return false;
    }
    if (!ChangedByWheel(watched)) return false;
    if (control->hasFocus()) return false;
    // Ignored and filtered: the application hands it on to the parents.
    event->ignore();
    return true;
  }
};

}  // namespace

void InstallWheelGuard() {
  static QPointer<WheelGuard> installed;  // gone with its application
  auto* app = QCoreApplication::instance();
  if (!app || installed) return;
  installed = new WheelGuard(app);
  app->installEventFilter(installed);
}
