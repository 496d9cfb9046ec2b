#pragma once
// The checks of a walk over a window as an operator meets it: every control
// shown lies where it can be seen (inside its parent, or inside a scroll
// area's content, which scrolls), covers no sibling, takes a click at its
// centre and shows its whole text. A window after the work that fills it
// (CheckFilled) also shows every cell of its tables and lists whole and its
// text in a colour that stands out from what is behind it. A finding names
// the window or page, the control and the rectangles or colours.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QToolButton>
#include <map>
#include <string>
#include <vector>

#include "forms/main/PanelBinding.h"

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

// Scrolls every scroll area around `w` so that its centre is in view (a
// scroll area's own ensureWidgetVisible shows only a text edit's cursor).
inline void BringIntoView(QWidget* w, const QWidget* root) {
  for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()) {
      const QPoint centre = w->mapTo(area->widget(), w->rect().center());
      area->ensureVisible(centre.x(), centre.y(), w->width() / 2, w->height() / 2);
    }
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
    BringIntoView(w, root_);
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

// ---- text that stands out from what is behind it ----

// Whether the control shows a text of its own.
inline bool ShowsText(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return !label->text().trimmed().isEmpty();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return !button->text().trimmed().isEmpty();
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->text().trimmed().isEmpty();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return !memo->toPlainText().trimmed().isEmpty();
  if (auto* memo = qobject_cast<const QTextEdit*>(w)) return !memo->toPlainText().trimmed().isEmpty();
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return !group->title().trimmed().isEmpty();
  return false;
}

// The palette colour the control draws its text in: editors and memos draw
// with Text over Base, the others with their foreground role.
inline QColor TextColourOf(const QWidget* w) {
  const QPalette::ColorGroup group = !w->isEnabled()     ? QPalette::Disabled
                                     : w->isActiveWindow() ? QPalette::Active
                                                           : QPalette::Inactive;
  const bool editor = qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractScrollArea*>(w);
  return w->palette().color(group, editor ? QPalette::Text : w->foregroundRole());
}

// The colour most of the area shows: what the text stands on.
inline QColor MostCommonColour(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  QRgb most = 0;
  int best = -1;
  for (const auto& [rgb, n] : counts)
    if (n > best) most = rgb, best = n;
  return QColor::fromRgb(most);
}

// The part of `w` its parents leave in view, in root coordinates.
inline QRect VisiblePart(const QWidget* w, const QWidget* root) {
  QRect part(w->mapTo(root, QPoint(0, 0)), w->size());
  for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
    part &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
  return part;
}

// Whether the control shows a value the operator reads (an edit, a memo,
// a combo box's choice), disabled or not.
inline bool ShowsValue(const QWidget* w) {
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return !combo->currentText().trimmed().isEmpty();
  return ShowsText(w) && (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractScrollArea*>(w));
}

// Every control with text: its text colour against the colour that most of
// the control shows on the drawn window (scrolled into view first) needs a
// contrast ratio of 3 (large-text legibility). A disabled control that shows
// a value needs 4.5 (the program's disabled text, ProgramPalette), as does
// one that fills its own background (a coloured panel keeps readable text
// when disabled); elsewhere a disabled control's grey caption is the
// style's sign of a control out of use.
inline std::vector<std::string> CheckContrast(QWidget* root, const std::string& where) {
  std::vector<std::string> findings;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(root) || IsQtInternal(w) || !(ShowsText(w) || ShowsValue(w))) continue;
    const bool disabled = !w->isEnabled();
    if (disabled && !w->autoFillBackground() && !ShowsValue(w)) continue;
    BringIntoView(w, root);
    const QRect part = VisiblePart(w, root);
    if (part.isEmpty()) continue;
    const QColor text = TextColourOf(w);
    const QColor behind = MostCommonColour(root->grab(part).toImage());
    const double ratio = ContrastRatio(text, behind);
    const double needed = disabled ? 4.5 : 3.0;
    if (ratio < needed)
      findings.push_back(where + ": " + Name(w) + (disabled ? " (disabled)" : "") + " draws its text in " +
                         text.name().toStdString() + " on " + behind.name().toStdString() + " (contrast " +
                         std::to_string(ratio).substr(0, 4) + ", needs " + std::to_string(needed).substr(0, 3) + ")");
  }
  return findings;
}

// ---- texts that lie over other texts or controls ----

// A control with text overlaps no sibling that shows text or is operated,
// also where one lets the mouse through (which the layout walk passes over).
inline std::vector<std::string> CheckTextOverlaps(QWidget* root, const std::string& where) {
  std::vector<std::string> findings;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(root) || IsQtInternal(w) || !ShowsText(w) || !w->parentWidget()) continue;
    for (const QObject* o : w->parentWidget()->children()) {
      auto* other = qobject_cast<const QWidget*>(o);
      if (other == w) break;  // each pair once
      if (!other || other->isWindow() || !other->isVisibleTo(root) || IsQtInternal(other)) continue;
      if ((ShowsText(other) || IsOperated(other)) && w->geometry().intersects(other->geometry()))
        findings.push_back(where + ": " + Name(w) + " lies over " + Name(other) + ": " + Rect(w->geometry()) + " and " +
                           Rect(other->geometry()));
    }
  }
  return findings;
}

// ---- cells of tables and lists ----

// Every cell of a shown table or list (and a list's column captions) holds
// its whole text: the text, the item's margins on both sides and the grid
// line fit the column.
inline std::vector<std::string> CheckCells(QWidget* root, const std::string& where) {
  std::vector<std::string> findings;
  for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
    auto* table = qobject_cast<QTableView*>(view);
    auto* tree = qobject_cast<QTreeView*>(view);
    if ((!table && !tree) || !view->isVisibleTo(root) || !view->model()) continue;
    const QAbstractItemModel& model = *view->model();
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 1;
    const QFontMetrics metrics(view->font());
    auto width = [&](int column) { return table ? table->columnWidth(column) : tree->columnWidth(column); };
    auto hidden = [&](int column) { return table ? table->isColumnHidden(column) : tree->isColumnHidden(column); };
    for (int column = 0; column < model.columnCount(); ++column) {
      if (hidden(column)) continue;
      if (tree && !tree->isHeaderHidden()) {
        const QString caption = model.headerData(column, Qt::Horizontal).toString();
        const int headerMargin = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, tree->header());
        if (metrics.horizontalAdvance(caption) + headerMargin > width(column))
          findings.push_back(where + ": " + Name(view) + " cuts its column caption \"" + caption.toStdString() + "\"");
      }
      for (int row = 0; row < model.rowCount(); ++row) {
        const QString text = model.data(model.index(row, column)).toString();
        if (text.isEmpty() || metrics.horizontalAdvance(text) + margin <= width(column)) continue;
        findings.push_back(where + ": " + Name(view) + " cuts \"" + text.toStdString() + "\" in column " +
                           std::to_string(column) + ": needs " + std::to_string(metrics.horizontalAdvance(text) + margin) +
                           " px, has " + std::to_string(width(column)));
        break;  // one finding a column
      }
    }
  }
  return findings;
}

// A window after the work that fills it: the layout checks, the cells and
// the contrast.
inline std::vector<std::string> CheckFilled(QWidget* root, const std::string& where) {
  std::vector<std::string> findings = Check(root, where);
  for (std::string& f : CheckTextOverlaps(root, where)) findings.push_back(std::move(f));
  for (std::string& f : CheckCells(root, where)) findings.push_back(std::move(f));
  for (std::string& f : CheckContrast(root, where)) findings.push_back(std::move(f));
  return findings;
}

}  // namespace window_walk
