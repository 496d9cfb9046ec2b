#pragma once
// The folders the window system (Qt) searches for its plugins, program
// code it loads as the application object is made and later: its built-in
// folder, or the one qt6.conf or qt.conf beside the program names
// ([Paths] Prefix and Plugins), each folder of QT_PLUGIN_PATH, the
// platform plugin's folder (QT_QPA_PLATFORM_PLUGIN_PATH, -platformpluginpath).
// Each is held to the program check's rule before the application object
// is made: the folder, the folders in it and the files in those, wherever
// their links lead (platform/TrustedPath).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PluginFolder {
  std::filesystem::path folder;
  std::string namedBy;  // "Qt's built-in path", "QT_PLUGIN_PATH", "qt.conf's [Paths] Plugins" ...
  std::filesystem::path conf = {};  // the configuration file that names it, if one does
};

std::vector<PluginFolder> PluginSearchFolders(const std::filesystem::path& programFolder, int argc, char** argv);

// Why the start is refused: a folder above another local user could have
// chosen, or something in it, said after "Peltrix does not start: " with
// what mends it (what is the station's own closed to others' writes; what
// is another user's never given to the station: the folder is left out,
// and the configuration file that names it is changed or removed);
// nothing when all are the station's.
std::optional<std::string> PluginFoldersRefusal(const std::filesystem::path& programFolder, int argc, char** argv);
