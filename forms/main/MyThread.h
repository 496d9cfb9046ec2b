#pragma once
// The run's panel refresher. Workers never touch a widget: every 83 ms this
// copies their panel entries into the panels of the active ports and shows
// the next frame of the progress picture. It is a timer on the UI thread,
// where the widgets live, rather than a thread that would wait for the UI
// thread at every refresh.
#include <QObject>

class QTimer;
class TMainForm;

class TMyThread : public QObject {
 public:
  // Starts refreshing at frame 1; the creator shows ProgressImage.
  explicit TMyThread(TMainForm& form);
  // Ends the refresh: one last refresh, so that the final states of the run
  // reach the panels, then the picture is hidden and released.
  void Terminate();
  // One refresh: frame nFrame into ProgressImage, then the panel, gauge,
  // serial-number and WWN edits of every active port from its entries.
  // The earlier edition's workers fill no entries and write their item names
  // straight into the panel's caption: there the refresh carries only the
  // state text to the caption (workers never touch a widget), and the end
  // copies the captions once more in place of the final refresh.
  void UpdatePortUI();

  int nFrame = 1;  // the frame shown next, 1 to 12

 private:
  static bool EarlierRefresher();
  void CopyPanelCaptions();

  TMainForm& form_;
  QTimer* timer_;
};
