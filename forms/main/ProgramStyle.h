#pragma once
// The program's style: the platform's own, with two things drawn so they
// read as what they are. A scroll bar's handle is darker than its groove
// (the style's near-white handle on a grey groove reads upside down: the
// groove looks like the handle). A disabled drop-down list is flat in the
// disabled field colour, as a disabled editable one is, not a raised face
// that looks live beside it.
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
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;

 private:
  void DrawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
  void DrawDisabledList(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
};
