#include "forms/main/ProgramStyle.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <algorithm>
#include <deque>
#include <initializer_list>

#include "forms/main/PanelBinding.h"
#include "forms/main/ProgramPalette.h"

namespace {

// Disabled: still seen, no longer the salient part.
constexpr double kDisabledHandleContrast = 1.8;

// The groove: lighter than the window, between it and a field.
QColor GrooveColour(const QPalette& palette, QPalette::ColorGroup group) {
  const QColor window = palette.color(group, QPalette::Window), field = palette.color(group, QPalette::Base);
  return QColor((window.red() + field.red()) / 2, (window.green() + field.green()) / 2,
                (window.blue() + field.blue()) / 2);
}

// The base style draws a focus mark only while the window's last focus
// change came from the keyboard. Any option with the focus is drawn as if
// it had, for the time of the one drawing: the option is the caller's own
// copy, made for this paint.
class KeyboardFocusShown {
 public:
  explicit KeyboardFocusShown(const QStyleOption* option)
      : option_(const_cast<QStyleOption*>(option)),
        added_(option_ && (option_->state & QStyle::State_HasFocus) &&
               !(option_->state & QStyle::State_KeyboardFocusChange)) {
    if (added_) option_->state |= QStyle::State_KeyboardFocusChange;
  }
  ~KeyboardFocusShown() {
    if (added_) option_->state &= ~QStyle::State_KeyboardFocusChange;
  }
  KeyboardFocusShown(const KeyboardFocusShown&) = delete;
  KeyboardFocusShown& operator=(const KeyboardFocusShown&) = delete;

 private:
  QStyleOption* option_;
  bool added_;
};

// The base style names the images it caches by the palette's identity, not
// its colours, and never forgets a name it cached (past its limit it drops
// the image, not the name). The port panels' colours, set at every run, make
// new palettes of the same colours, so every run left names behind. Equal
// palettes are drawn as one kept copy, for the one drawing, so the names
// repeat.
class PaletteByItsColours {
 public:
  explicit PaletteByItsColours(const QStyleOption* option) : option_(const_cast<QStyleOption*>(option)) {
    if (!option_) return;
    own_ = option_->palette;
    option_->palette = KeptEqual(own_);
    // The group drawn (disabled, inactive) is the option's own, not the kept one's.
    option_->palette.setCurrentColorGroup(own_.currentColorGroup());
  }
  ~PaletteByItsColours() {
    if (option_) option_->palette = own_;
  }
  PaletteByItsColours(const PaletteByItsColours&) = delete;
  PaletteByItsColours& operator=(const PaletteByItsColours&) = delete;

 private:
  // The window has a few dozen palettes; the oldest goes past these.
  static constexpr size_t kKept = 64;
  static QPalette KeptEqual(const QPalette& palette) {
    static std::deque<QPalette> kept;  // the window's thread only
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      if (*it == palette) return *it;
    if (kept.size() == kKept) kept.pop_front();
    kept.push_back(palette);
    return palette;
  }

  QStyleOption* option_;
  QPalette own_;
};

// A list, table or text area whose frame is drawn with the focus.
bool FocusedScrolledArea(QStyle::PrimitiveElement element, const QStyleOption* option, const QWidget* widget) {
  return element == QStyle::PE_Frame && option && (option->state & QStyle::State_HasFocus) &&
         qobject_cast<const QAbstractScrollArea*>(widget);
}

// A push button's focus mark: the style's own is the outline a default
// button always has, so the keyboard on a default button could not be seen.
// A dotted line inside the frame in the button's text colour is seen on
// every button.
bool HasButtonFocusMark(QStyle::ControlElement element, const QStyleOption* option) {
  return element == QStyle::CE_PushButton && qstyleoption_cast<const QStyleOptionButton*>(option) &&
         (option->state & QStyle::State_HasFocus);
}

void DrawButtonFocusMark(const QStyleOption* option, QPainter* painter) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  QPen pen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine);
  pen.setCosmetic(true);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(option->rect.adjusted(3, 3, -4, -4));
  painter->restore();
}

// The style shades a gauge's fill from the fill colour up to this lighter one.
constexpr int kFillShadePercent = 120;

// Black or white, whichever reads better on the worst of `grounds`: at
// least 4.58:1 on any colour. The style's own text colours were chosen for
// the look of a live gauge, not to read on a disabled one.
QColor TextReadingOn(std::initializer_list<QColor> grounds) {
  auto worst = [&grounds](const QColor& text) {
    double least = 21;
    for (const QColor& ground : grounds) least = std::min(least, ContrastRatio(text, ground));
    return least;
  };
  return worst(Qt::black) >= worst(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

bool IsGaugeText(QStyle::ControlElement element) { return element == QStyle::CE_ProgressBarLabel; }

}  // namespace

GaugeColours GaugeColoursOf(const QPalette& palette, QPalette::ColorGroup group) {
  GaugeColours c;
  c.groove = palette.color(group, QPalette::Base);
  c.fill = palette.color(group, QPalette::Highlight);
  c.fillLight = c.fill.lighter(kFillShadePercent);
  c.textOnGroove = TextReadingOn({c.groove});
  c.textOnFill = TextReadingOn({c.fill, c.fillLight});
  return c;
}

ScrollBarColours ScrollBarColoursOf(const QPalette& palette, QStyle::State state) {
  const bool enabled = state & QStyle::State_Enabled;
  const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
  const QColor groove = GrooveColour(palette, group);
  const bool active = state & (QStyle::State_MouseOver | QStyle::State_Sunken);
  const double contrast = !enabled ? kDisabledHandleContrast
                          : active ? kScrollHandleActiveContrast
                                   : kScrollHandleContrast;
  return {groove, FadedKeepingContrast(palette.color(QPalette::Active, QPalette::WindowText), groove, contrast)};
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  const KeyboardFocusShown shown(option);
  const PaletteByItsColours sameNames(option);
  // The edit's frame: its outline takes the focus colour.
  if (FocusedScrolledArea(element, option, widget)) element = PE_FrameLineEdit;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ProgramStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  const KeyboardFocusShown shown(option);
  if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option); bar && IsGaugeText(element))
    return DrawGaugeText(*bar, painter, widget);
  QProxyStyle::drawControl(element, option, painter, widget);
  if (HasButtonFocusMark(element, option)) DrawButtonFocusMark(option, painter);
}

void ProgramStyle::DrawGaugeText(const QStyleOptionProgressBar& bar, QPainter* painter, const QWidget* widget) const {
  // The style writes the text over the fill in HighlightedText, the rest in Text.
  QStyleOptionProgressBar readable = bar;
  const GaugeColours colours = GaugeColoursOf(bar.palette, bar.palette.currentColorGroup());
  readable.palette.setColor(QPalette::Text, colours.textOnGroove);
  readable.palette.setColor(QPalette::HighlightedText, colours.textOnFill);
  QProxyStyle::drawControl(CE_ProgressBarLabel, &readable, painter, widget);
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
  const KeyboardFocusShown shown(option);
  DrawComplexControl(control, option, painter, widget);
}

void ProgramStyle::DrawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
  if (control == CC_ScrollBar && qstyleoption_cast<const QStyleOptionSlider*>(option))
    return DrawScrollBar(option, painter, widget);
  if (const auto* list = qstyleoption_cast<const QStyleOptionComboBox*>(option);
      control == CC_ComboBox && list && !list->editable && !(list->state & State_Enabled))
    return DrawDisabledList(option, painter, widget);
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void ProgramStyle::DrawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const QRect groove = subControlRect(CC_ScrollBar, bar, SC_ScrollBarGroove, widget);
  painter->save();
  painter->fillRect(groove, ScrollBarColoursOf(bar->palette, bar->state & State_Enabled).groove);
  // The edge toward the content it scrolls.
  painter->setPen(bar->palette.color(QPalette::Mid));
  if (horizontal)
    painter->drawLine(bar->rect.topLeft(), bar->rect.topRight());
  else
    painter->drawLine(bar->rect.topLeft(), bar->rect.bottomLeft());
  const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
  if ((bar->subControls & SC_ScrollBarSlider) && !handle.isEmpty()) {
    // Under the mouse or held: the handle itself, not the bar. A bar with
    // nothing to scroll (one always shown) keeps its handle faint.
    QStyle::State state = bar->minimum < bar->maximum ? bar->state & State_Enabled : State_None;
    if (bar->activeSubControls & SC_ScrollBarSlider) state |= bar->state & (State_MouseOver | State_Sunken);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ScrollBarColoursOf(bar->palette, state).handle);
    const QRectF inset = horizontal ? QRectF(handle).adjusted(0, 3, 0, -2) : QRectF(handle).adjusted(3, 0, -2, 0);
    painter->drawRoundedRect(inset, 3, 3);
  }
  painter->restore();
  // The arrow buttons as the style draws them.
  QStyleOptionSlider arrows = *bar;
  arrows.subControls &= SC_ScrollBarAddLine | SC_ScrollBarSubLine;
  if (arrows.subControls) QProxyStyle::drawComplexControl(CC_ScrollBar, &arrows, painter, widget);
}

void ProgramStyle::DrawDisabledList(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
  // Drawn as the style draws a disabled editable list: a flat field.
  QStyleOptionComboBox field = *qstyleoption_cast<const QStyleOptionComboBox*>(option);
  field.editable = true;
  QProxyStyle::drawComplexControl(CC_ComboBox, &field, painter, widget);
}
