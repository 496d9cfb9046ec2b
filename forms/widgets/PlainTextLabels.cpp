#include "forms/widgets/PlainTextLabels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {

class PlainTextLabels final : public QObject {
 public:
  explicit PlainTextLabels(QObject* parent) : QObject(parent) {}

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Polish) return false;
    // Polished once at the first show, before it is laid out or drawn.
    if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText)
      label->setTextFormat(Qt::PlainText);
    return false;
  }
};

}  // namespace

void InstallPlainTextLabels() {
  static QPointer<PlainTextLabels> installed;  // gone with its application
  auto* app = QCoreApplication::instance();
  if (!app || installed) return;
  installed = new PlainTextLabels(app);
  app->installEventFilter(installed);
}
