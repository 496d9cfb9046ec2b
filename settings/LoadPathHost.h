#pragma once
// What the settings load path asks of the main window: the controls it sets
// and the window's own steps, in the order the load reaches them. The main
// window implements it; tests use a recording one.
#include <filesystem>
#include <string>

#include "platform/Notice.h"

namespace settings {

class LoadPathHost {
 public:
  virtual ~LoadPathHost() = default;

  // The settings file edit: its file name as text, the whole path as hint.
  virtual void ShowSettingsFile(const std::filesystem::path& path) = 0;
  // The CRC label: "CRC32: <hex>", or empty when the file is missing.
  virtual void ShowCrc32Text(const std::string& text) = 0;
  // Applies bSettingsUnlocked to the window (the lock button's handler).
  virtual void LockButtonClick() = 0;
  // The PARA file edit: the name of the PARA file in use.
  virtual void ShowParaFile(const std::string& name) = 0;
  // Fills the window's setting controls from the settings records.
  virtual void UpdateStruct2UI() = 0;
  // An error box of the load (a missing settings, flash or DRAM file, a
  // file that cannot be read), at the point of the load it belongs to.
  virtual void ShowNotice(const platform::Notice& notice) = 0;
  // With barcode input on, a Caps Lock left on would turn scanned serial
  // numbers' case. The desktop offers no portable way for a program to
  // change the keyboard lock state, so this does nothing unless a window
  // finds one.
  virtual void ResetCapsLock() {}
};

}  // namespace settings
