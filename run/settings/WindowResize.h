#pragma once
// Where the main window's free-standing controls go when it is resized:
// the background texts, the tool bar line above the bottom panel, the
// setting pages and the product panel at their right edge. W and H are the
// window's outer size; divisions truncate toward zero.
struct ResizeInputs {
  int W = 0, H = 0;
  int bottomPanelTop = 0, bottomPanelWidth = 0;
  int prodPanelWidth = 0;
};
struct ResizePlaces {
  int backGround2Left = 0, backGround2Top = 0;
  int backGround3Left = 0, backGround3Top = 0;
  int toolBarTop = 0, toolBarWidth = 0;
  int pagesWidth = 0, pagesHeight = 0;
  int prodPanelLeft = 0;
};
ResizePlaces MainWindowResize(const ResizeInputs& in);
