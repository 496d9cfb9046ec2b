#include "forms/main/PluginFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QLibraryInfo>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace fs = std::filesystem;

namespace {

// "$(NAME)" in a qt.conf value stands for the variable NAME, as Qt reads it.
std::string WithVariables(std::string value) {
  for (size_t at = value.find("$("); at != std::string::npos; at = value.find("$(", at)) {
    const size_t end = value.find(')', at);
    if (end == std::string::npos) break;
    const char* set = std::getenv(value.substr(at + 2, end - at - 2).c_str());
    const std::string replaced = set ? set : "";
    value.replace(at, end + 1 - at, replaced);
    at += replaced.size();
  }
  return value;
}

// The plugin folder the configuration file beside the program names, as
// Qt reads it (the first of qt6.conf and qt.conf there): Plugins, relative
// to Prefix, which is relative to the program's folder.
std::optional<PluginFolder> ConfiguredFolder(const fs::path& programFolder) {
  for (const char* name : {"qt6.conf", "qt.conf"}) {
    const fs::path conf = programFolder / name;
    std::error_code ec;
    if (!fs::exists(conf, ec)) continue;
    const QSettings settings(QString::fromStdString(conf.string()), QSettings::IniFormat);
    const fs::path prefix = WithVariables(settings.value(QStringLiteral("Paths/Prefix"), QStringLiteral(".")).toString().toStdString());
    const fs::path plugins = WithVariables(settings.value(QStringLiteral("Paths/Plugins"), QStringLiteral("plugins")).toString().toStdString());
    return PluginFolder{(programFolder / prefix / plugins).lexically_normal(),
                        std::string(name) + "'s [Paths] Prefix and Plugins", conf};
  }
  return std::nullopt;
}

void AddEach(const char* variable, std::vector<PluginFolder>& folders) {
  const char* value = std::getenv(variable);
  if (!value) return;
  const std::string list = value;
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.push_back({list.substr(start, end - start), variable});
    start = end + 1;
  }
}

// How deep Qt looks: a plugin root holds a folder per kind of plugin.
constexpr int kPluginDepth = 2;
// More than a Qt installation holds: the look ends there, refused.
constexpr int kMostPluginEntries = 4096;

struct PluginLook {
  std::string fault;  // the first: "<path>: <why>"
  const PluginFolder* in = nullptr;
  std::string remedy;
  bool theirs = false;  // the walk's mend would give another user's to the station
  std::string first;    // the walk's better mend, where there is one
  int entries = 0;
};

bool NoteFault(const fs::path& path, const platform::TrustedPath& walked, const PluginFolder& root, PluginLook& look) {
  if (!walked.Refused()) return false;
  look.fault = platform::Quoted(path) + ": " + walked.refusal;
  look.in = &root;
  look.remedy = platform::RemedyLines(walked);
  look.theirs = !walked.remedy.when.empty();
  look.first = walked.remedyFirst;
  return true;
}

// What another user put on the way to plugins, or in their folder, would
// be loaded as the station's own once given to it: the folder is left out
// of the plugin folders, never given.
std::string LeaveOut(const PluginLook& look) {
  const std::string first = look.first.empty() ? std::string() : look.first + ". Else, ";
  const fs::path& conf = look.in->conf;
  struct stat st {};
  if (conf.empty() || ::lstat(conf.c_str(), &st) != 0)
    return first + "What another user put there is not given to the station: start it without that folder among "
                   "the plugin folders.\n";
  return first + "What another user put there is not given to the station: name a folder of the station's own in " +
         platform::Quoted(conf) + ", or remove it, " +
         platform::RunLines(platform::RemoveMend(conf, st));
}

// Every entry of `folder` (down to kPluginDepth), held to the rule of a
// file the station trusts, or of a folder.
bool LookIntoPluginFolder(const fs::path& folder, int depth, const PluginFolder& root, PluginLook& look) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (++look.entries > kMostPluginEntries) return true;
    const fs::path path = folder / entry->d_name;
    struct stat st {};
    const bool isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const platform::TrustedPath walked = isFolder ? platform::WalkTrustedFolder(path) : platform::WalkTrustedFile(path);
    if (NoteFault(path, walked, root, look)) return true;
    if (isFolder && depth + 1 < kPluginDepth && LookIntoPluginFolder(path, depth + 1, root, look)) return true;
  }
  return false;
}

}  // namespace

std::vector<PluginFolder> PluginSearchFolders(const fs::path& programFolder, int argc, char** argv) {
  std::vector<PluginFolder> folders;
  // Before the application object Qt has read no configuration file: the
  // built-in path, which one beside the program replaces.
  if (std::optional<PluginFolder> configured = ConfiguredFolder(programFolder))
    folders.push_back(*configured);
  else
    folders.push_back({QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString(), "Qt's built-in path"});
  AddEach("QT_PLUGIN_PATH", folders);
  AddEach("QT_QPA_PLATFORM_PLUGIN_PATH", folders);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platformpluginpath") == 0) folders.push_back({argv[i + 1], "-platformpluginpath"});
  return folders;
}

std::optional<std::string> PluginFoldersRefusal(const fs::path& programFolder, int argc, char** argv) {
  const std::vector<PluginFolder> folders = PluginSearchFolders(programFolder, argc, argv);
  PluginLook look;
  for (const PluginFolder& root : folders) {
    const platform::TrustedPath walked = platform::WalkTrustedFolder(root.folder);
    if (NoteFault(root.folder, walked, root, look)) break;
    if (walked.Reached() && LookIntoPluginFolder(root.folder, 0, root, look)) break;
  }
  if (look.entries > kMostPluginEntries)
    return "the window system's plugin folders hold more than " + std::to_string(kMostPluginEntries) +
           " files and folders, more than the station looks through at its start to see that each is its own.\n";
  if (!look.in) return std::nullopt;
  const std::string said = "the window system loads plugins, program code, from " + platform::Quoted(look.in->folder) +
                           ", which " + look.in->namedBy +
                           " names, and another local user could have chosen what is loaded from there: " + look.fault +
                           ". ";
  if (look.theirs) return said + LeaveOut(look);
  return said + "Start it without that folder among the plugin folders.\n" + look.remedy;
}
