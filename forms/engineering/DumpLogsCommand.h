#pragma once
// Help > Dump Logs: a picture of the screen and of the main window and the
// station report, written into the folder Dump beside the program.
#include <filesystem>
#include <functional>
#include <string>

class ScreenGrabber;
class TMainForm;

struct DumpLogsServices {
  ScreenGrabber* grabber = nullptr;        // the primary screen's when null
  std::function<std::string()> osName;     // os-release's PRETTY_NAME when empty
};

// Writes the three files; a picture the screen did not give, or a file not
// written, is named in the report, and the first file not written is shown
// once. Returns the report's path (empty when it was not written).
std::filesystem::path DumpLogsClick(TMainForm& form, const DumpLogsServices& services = {});
