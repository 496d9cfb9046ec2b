/*
 * Opens a file or folder in the desktop's viewer and, when that fails, logs the reason and shows
 * it in an error box.
 */
#include "forms/widgets/DesktopOpen.h"

#include <string>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/DesktopViewer.h"
#include "platform/DialogService.h"

void OpenInViewerOrTell(const std::filesystem::path& file, const char* command) {
  std::string error;
  if (platform::OpenInDesktopViewer(file, error)) return;
  MptDbgPrint("######### - %s: %s\n", command, error.c_str());
  platform::ShowError(FormatText("\"%s\" could not be opened: %s", file.string().c_str(), error.c_str()));
}
