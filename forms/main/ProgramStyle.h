#pragma once
// The program's style: the platform's own, with two things drawn so they
// read as what they are. A scroll bar's handle is darker than its groove
// (the style's near-white handle on a grey groove reads upside down: the
// groove looks like the handle). A disabled drop-down list is flat in the
// disabled field colour, as a disabled editable one is, not a raised face
// that looks live beside it. The control with the keyboard's focus shows
// its mark from the first moment, not only once a key has moved the focus
// (the start-up focus on START is the operator's first cue), and a list or
// other scrolled area with the focus is outlined as a focused edit is.
#include <QProxyStyle>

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
};
