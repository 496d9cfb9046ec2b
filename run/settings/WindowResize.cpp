/*
 * Places each control by fixed margins from the window's size or the bottom panel; pagesWidth is
 * set before prodPanelLeft, which is derived from it.
 */
#include "run/settings/WindowResize.h"

ResizePlaces MainWindowResize(const ResizeInputs& in) {
  ResizePlaces out;
  out.backGround2Left = (in.W - 340) / 2;
  out.backGround2Top = (in.H - 400) / 2;
  out.backGround3Left = in.W - 370;
  out.backGround3Top = in.H - 430;
  out.toolBarTop = in.bottomPanelTop - 32;
  out.toolBarWidth = in.bottomPanelWidth;
  out.pagesWidth = in.W - 17;
  out.pagesHeight = in.H - 174;
  out.prodPanelLeft = out.pagesWidth - in.prodPanelWidth;
  return out;
}
