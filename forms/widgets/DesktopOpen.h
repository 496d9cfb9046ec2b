#pragma once
// A file or folder a command opens in the desktop's viewer: where no viewer
// starts (a machine without a desktop opener), the operator is told so in
// an Error box, never left with a command that did nothing.
#include <filesystem>

// `command` names the menu item in the log line.
void OpenInViewerOrTell(const std::filesystem::path& file, const char* command);
