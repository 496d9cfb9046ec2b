/*
 * Loads a settings file through settings::LoadSettings, which reports back to the window through a
 * LoadPathHost. WindowLoadHost logs the file names and the CRC text, and passes the lock and the
 * control refresh on to the form. The background look is applied after the load returns.
 */
#include "forms/ToolSettingsReload.h"

#include "base/Logger.h"
#include "forms/Caption.h"
#include "forms/CaptionBinding.h"
#include "forms/MainForm.h"
#include "forms/SettingsLock.h"
#include "forms/SettingsPages.h"
#include "settings/LoadPath.h"

namespace {

class WindowLoadHost final : public settings::LoadPathHost {
 public:
  explicit WindowLoadHost(TMainForm& form) : form_(form) {}
  void ShowSettingsFile(const std::filesystem::path& path) override {
    MptDbgPrint("######### - Settings file %s\n", path.string().c_str());
  }
  void ShowCrc32Text(const std::string& text) override { MptDbgPrint("######### - %s\n", text.c_str()); }
  // The leading :: is needed: inside the class the plain name finds this method, not the free
  // function.
  void LockButtonClick() override { ::LockButtonClick(form_, LockSender::Other); }
  void ShowParaFile(const std::string& name) override { MptDbgPrint("######### - PARA file %s\n", name.c_str()); }
  void UpdateStruct2UI() override { form_.UpdateStruct2UI(); }

 private:
  TMainForm& form_;
};

}  // namespace

bool ReloadToolSettings(TMainForm& form, const std::filesystem::path& path) {
  WindowLoadHost host(form);
  const settings::LoadSettingsResult loaded = settings::LoadSettings(path.string(), host);
  // Tested apart from loaded.ok, so the background can be shown even when the load as a whole
  // reports failure.
  if (loaded.displayRead) {
    const settings::DisplaySettings& d = loaded.display;
    const BackgroundLook look = BuildBackgroundLook(d.sBackGroundText, d.sBackGroundTextColor, d.sBackGroundColor);
    RememberBackgroundLook(look);
    ShowBackgroundTextColor(form, look);
  }
  return loaded.ok;
}
