#pragma once
// The checks of a walk over a window as an operator meets it: every control
// shown lies where it can be seen (inside its parent, or inside a scroll
// area's content, which scrolls), covers no sibling, takes a click at its
// centre and shows its whole text. A finding names the window or page, the
// control and the rectangles.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextEdit>
#include <QToolButton>
#include <string>
#include <vector>

namespace window_walk {

inline std::string Name(const QWidget* w) {
  return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
}

// A scroll area's viewport (its content scrolls inside it).
inline bool ScrollAreaOfViewportName(const QWidget* w) { return w->objectName() == QLatin1String("qt_scrollarea_viewport"); }

inline std::string Rect(const QRect& r) {
  return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height()) + ")";
}

// Qt's own parts (scroll bars and their frames, viewports, a tab widget's
// stack, the edits inside combo and spin boxes) are laid out by Qt.
inline bool IsQtInternal(const QWidget* w) {
  if (w->objectName().startsWith("qt_") || qobject_cast<const QScrollBar*>(w)) return true;
  const QWidget* parent = w->parentWidget();
  if (!parent) return false;
  if (parent->objectName().startsWith("qt_scrollarea_")  && !ScrollAreaOfViewportName(parent)) return true;
  return qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent);
}

// A control that paints nothing cannot hide another.
inline bool DrawsSomething(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return !label->text().isEmpty() || !label->pixmap().isNull();
  return true;
}

// The controls an operator clicks or types into.
inline bool IsOperated(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QTextEdit*>(w);
}

// The scroll area whose viewport holds `w` directly as its content, if any.
inline const QAbstractScrollArea* ScrollAreaOfViewport(const QWidget* viewport) {
  if (!viewport) return nullptr;
  auto* area = qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget());
  return area && area->viewport() == viewport ? area : nullptr;
}

class Walk {
 public:
  // `shown(w)`: whether w counts as shown in this walk (the window may be
  // drawn or only laid out).
  Walk(QWidget* root, std::string where) : root_(root), where_(std::move(where)) {}

  void Run() {
    for (QWidget* w : root_->findChildren<QWidget*>()) {
      if (w->isWindow() || !w->isVisibleTo(root_) || IsQtInternal(w)) continue;
      Inside(w);
      Siblings(w);
      TextFits(w);
      if (IsOperated(w) && w->isEnabled()) Reachable(w);
    }
  }
  const std::vector<std::string>& Findings() const { return findings_; }

 private:
  void Find(const QWidget* w, const std::string& what) { findings_.push_back(where_ + ": " + Name(w) + " " + what); }

  // Inside its parent, unless the parent is a scroll area's viewport (the
  // content scrolls) or the control is the content of one.
  void Inside(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent || ScrollAreaOfViewport(parent)) return;
    if (!parent->rect().contains(w->geometry()))
      Find(w, "sticks out of " + Name(parent) + ": " + Rect(w->geometry()) + " in " + Rect(parent->rect()));
  }

  void Siblings(const QWidget* w) {
    if (!DrawsSomething(w)) return;
    const QWidget* parent = w->parentWidget();
    if (!parent) return;
    for (const QObject* o : parent->children()) {
      auto* other = qobject_cast<const QWidget*>(o);
      // Each pair once: the later sibling names the earlier.
      if (other == w) return;
      if (!other || other->isWindow() || !other->isVisibleTo(root_) || IsQtInternal(other) || !DrawsSomething(other))
        continue;
      // A panel that lets the mouse through lies over a control on purpose.
      if (w->testAttribute(Qt::WA_TransparentForMouseEvents) || other->testAttribute(Qt::WA_TransparentForMouseEvents))
        continue;
      if (w->geometry().intersects(other->geometry()))
        Find(w, "covers " + Name(other) + ": " + Rect(w->geometry()) + " and " + Rect(other->geometry()));
    }
  }

  void TextFits(const QWidget* w) {
    const QFontMetrics metrics(w->font());
    if (auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty() && !label->wordWrap() &&
                                                       label->textFormat() != Qt::RichText) {
      const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
      const QSize need = metrics.size(Qt::TextSingleLine, label->text());
      const int indent = label->indent() > 0 ? label->indent() : 0;
      if (need.width() + indent > room.width() || need.height() > room.height())
        Find(w, "cuts \"" + label->text().toStdString() + "\": needs " + std::to_string(need.width() + indent) + "x" +
                    std::to_string(need.height()) + ", has " + Rect(room));
      return;
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
      auto* button = static_cast<const QAbstractButton*>(w);
      if (button->text().isEmpty()) return;
      const QSize need = button->sizeHint();
      if (need.width() > w->width() || metrics.height() > w->height())
        Find(w, "cuts \"" + button->text().toStdString() + "\": needs " + std::to_string(need.width()) + "x" +
                    std::to_string(need.height()) + ", has " + Rect(w->geometry()));
      return;
    }
    if (auto* button = qobject_cast<const QPushButton*>(w); button && !button->text().isEmpty()) {
      const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
      const int need = metrics.horizontalAdvance(QString(button->text()).remove('&')) + margin;
      if (need > w->width() || metrics.height() > w->height())
        Find(w, "cuts \"" + button->text().toStdString() + "\": needs " + std::to_string(need) + " px, has " +
                    Rect(w->geometry()));
      return;
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w); group && !group->title().isEmpty()) {
      const int need = metrics.horizontalAdvance(group->title()) + 16;
      if (need > w->width()) Find(w, "cuts its title \"" + group->title().toStdString() + "\"");
      return;
    }
    if (auto* combo = qobject_cast<const QComboBox*>(w)) ComboTextFits(combo, metrics);
  }

  // A combo box shows its current text in its edit field; any choice of a
  // list the operator cannot type into may become the current one.
  void ComboTextFits(const QComboBox* combo, const QFontMetrics& metrics) {
    QStringList texts{combo->currentText()};
    if (!combo->isEditable())
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // The label keeps a pixel at either side; an editable box's line edit two.
    const int margins = combo->isEditable() ? 4 : 2;
    for (const QString& text : texts) {
      const int need = metrics.horizontalAdvance(text) + margins;
      if (need > field.width() || metrics.height() > field.height()) {
        Find(combo, "cuts \"" + text.toStdString() + "\": needs " + std::to_string(need) + "x" +
                        std::to_string(metrics.height()) + ", has " + Rect(field));
        return;
      }
    }
  }

  // A click at the control's centre, once its scroll areas have brought it
  // into view, lands on the control or on a part of it.
  void Reachable(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p && p != root_; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w, 0, 0);
    const QPoint centre = w->mapTo(root_, w->rect().center());
    QWidget* hit = root_->childAt(centre);
    if (hit == w || (hit && w->isAncestorOf(hit))) return;
    Find(w, "is not reached by a click at its centre " + Rect(QRect(centre, QSize(1, 1))) + ": " +
                (hit ? Name(hit) + " takes it" : std::string("nothing is there")));
  }

  QWidget* root_;
  std::string where_;
  std::vector<std::string> findings_;
};

inline std::vector<std::string> Check(QWidget* root, const std::string& where) {
  Walk walk(root, where);
  walk.Run();
  return walk.Findings();
}

}  // namespace window_walk
