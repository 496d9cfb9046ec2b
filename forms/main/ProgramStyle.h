#pragma once
// The program's style: the platform's own, with two things drawn so they
// read as what they are. A scroll bar's handle is darker than its groove
// (the style's near-white handle on a grey groove reads upside down: the
// groove looks like the handle). A disabled drop-down list is flat in the
// disabled field colour, as a disabled editable one is, not a raised face
// that looks live beside it. The control with the keyboard's focus shows
// its mark from the first moment, not only once a key has moved the focus
// (the start-up focus on START is the operator's first cue), a list or
// other scrolled area with the focus is outlined as a focused edit is, and
// a push button with the focus has a dotted line inside its frame (a
// default button's frame looks as a focused one's does). A gauge's text
// reads on its fill and its groove in every state (GaugeColoursOf).
#include <QProxyStyle>

class QStyleOptionProgressBar;

// A scroll bar's handle against its groove, at rest and under the mouse or
// held.
inline constexpr double kScrollHandleContrast = 3.0;
inline constexpr double kScrollHandleActiveContrast = 4.5;

// The colours a scroll bar is drawn in with `palette` and `state`.
struct ScrollBarColours {
  QColor groove;
  QColor handle;
};
ScrollBarColours ScrollBarColoursOf(const QPalette& palette, QStyle::State state);

// A gauge's text against what it stands on, in every state (a run
// disables the window, and the style's disabled text on its grey fill read
// at about 2:1).
inline constexpr double kGaugeTextContrast = 4.5;

// The colours a gauge is drawn in with `palette` in `group`: its groove and
// its fill are the palette's, the text over each black or white, whichever
// reads better there.
struct GaugeColours {
  QColor groove;
  QColor fill;       // the filled part; the style shades it up to fillLight
  QColor fillLight;
  QColor textOnGroove;
  QColor textOnFill;
};
GaugeColours GaugeColoursOf(const QPalette& palette, QPalette::ColorGroup group);

class ProgramStyle final : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;

 private:
  void DrawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const;
  void DrawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
  void DrawDisabledList(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
  void DrawGaugeText(const QStyleOptionProgressBar& bar, QPainter* painter, const QWidget* widget) const;
};
