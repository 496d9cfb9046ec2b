#pragma once
// The main window's engineering commands: the Tools menu items, the hidden
// speed buttons "T 1" to "T 4", the bottom-panel buttons "Erase CB" and
// "EraseAllData", the MP DPD "Load" button, and the window side of the
// engineering frame (which controls it locks and restores, the port check
// boxes, the rescan, device work on a worker while the window paints).
#include <QObject>
#include <cstdint>
#include <functional>

#include "run/engineering/EngineeringFrame.h"

class TMainForm;
class TNandSweepResultForm;
class QAction;
class QPushButton;

// The window areas the engineering frame disables while it works, and the
// flash combo boxes that stay disabled after it while the settings are locked.
inline constexpr const char* kFrameLockedAreas[] = {"StyleScrollBox", "BottomPanel", "ExecuteButton"};
inline constexpr const char* kFrameLockedCombos[] = {"FlashVendorComboBox", "FlashTypeComboBox", "PlaneComboBox",
                                                     "SelectTMCType_CB"};

class EngineeringMenu : public QObject, public EngineeringWindow {
  Q_OBJECT
 public:
  explicit EngineeringMenu(TMainForm& form);

  void DisableControls() override;
  void RestoreControls(bool settingsLocked) override;
  bool SettingsLocked() const override;
  void Rescan() override;
  bool PortChecked(int port) const override;
  void WaitWithMessages(uint32_t ms) override;
  void RunDeviceWork(const std::function<void()>& work) override;

  // Handlers, as the controls call them.
  void Test1SpeedButtonClick();
  void Test2SpeedButtonClick();
  void Test3SpeedButtonClick();
  void Test4SpeedButtonClick();
  void NandSweepClick();
  void EraseAllCB1Click();
  void EraseCB_BtnClick();
  void LoadTESTbinClick();
  void EraseSPI1Click();
  void ProgramSPIClick();
  void EraseAllData_BtnClick();
  void DelPartitionClick();
  void DumpDPDClick();
  void LoadMPDpdButtonClick();
  void JumptoLoaderClick();
  void LoadGDPClick();

  TNandSweepResultForm* NandSweepResultForm() const { return sweepForm_; }

 private:
  void BuildToolsMenu();
  void BuildButtons();
  QAction* AddToolsItem(const char* name, const char* caption, void (EngineeringMenu::*handler)());

  TMainForm& form_;
  TNandSweepResultForm* sweepForm_ = nullptr;
};

// Builds the commands into the window (once, at the end of its constructor).
EngineeringMenu* AttachEngineeringMenu(TMainForm& form);
