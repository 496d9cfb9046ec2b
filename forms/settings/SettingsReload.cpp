#include "forms/settings/SettingsReload.h"

#include "base/Logger.h"
#include "forms/widgets/Caption.h"
#include "forms/main/CaptionBinding.h"
#include "forms/main/MainForm.h"
#include "forms/settings/SettingsLock.h"
#include "forms/settings/SettingsPages.h"
#include "platform/DialogService.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"

namespace {

// The window's share of a settings load while it runs: the setting controls
// are filled again, the lock is applied again, the boxes are shown and the
// file edits are reported to the log.
class WindowLoadHost final : public settings::LoadPathHost {
 public:
  explicit WindowLoadHost(TMainForm& form) : form_(form) {}
  void ShowSettingsFile(const std::filesystem::path& path) override {
    MptDbgPrint("######### - Settings file %s\n", path.string().c_str());
  }
  void ShowCrc32Text(const std::string& text) override { MptDbgPrint("######### - %s\n", text.c_str()); }
  void LockButtonClick() override { ::LockButtonClick(form_, LockSender::Other); }
  void ShowParaFile(const std::string& name) override { MptDbgPrint("######### - PARA file %s\n", name.c_str()); }
  void UpdateStruct2UI() override { emit form_.SettingsRecordChanged(); }
  void ShowNotice(const platform::Notice& notice) override { platform::ShowNotice(notice); }

 private:
  TMainForm& form_;
};

}  // namespace

bool ReadINI(TMainForm& form, const std::filesystem::path& path) {
  // The rescan and the setting handlers wait while the records change.
  const uint8_t ready = g_InitDome.exchange(0);
  WindowLoadHost host(form);
  const settings::LoadSettingsResult loaded = settings::LoadSettings(path.string(), host);
  if (!loaded.sFlashIniPath.empty()) form.sFlashIniPath = loaded.sFlashIniPath;
  if (loaded.displayRead) {
    const settings::DisplaySettings& d = loaded.display;
    const BackgroundLook look = BuildBackgroundLook(d.sBackGroundText, d.sBackGroundTextColor, d.sBackGroundColor);
    RememberBackgroundLook(look);
    ShowBackgroundTextColor(form, look);
  }
  g_InitDome = ready;
  return loaded.ok;
}
