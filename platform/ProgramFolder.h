#pragma once
// The folder the program runs from: settings, logs and image files live
// beside the executable. Tests point it at a scratch folder.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct TrustedPath;
struct Mend;

std::filesystem::path ProgramFolder();

// Redirects ProgramFolder() (tests, and the simulator's demo world).
// An empty path restores the executable's own folder.
void SetProgramFolder(const std::filesystem::path& folder);

// The program file this process runs (/proc/self/exe), links resolved.
std::filesystem::path ProgramFile();

// Why what the station loads or reads from its program folder could have
// been chosen by another local user, said after "Peltrix does not start: ",
// with the command that mends it all on the last line; nothing when all of
// it is the station's. The program file and every entry of `folder` and of
// the folders in it (plugins, firmware images, tables, ini files), links
// followed as the kernel follows them (WalkTrusted), must belong to root or
// the station's user and let no one else write them, their ACL entries read
// as entries (OthersMayWriteHeld, the rule of every file the station trusts). Passed over are the
// files the station guards by name where it opens them, and whose faults
// it tells there: its lock files (*.lock), its record peltrix.counters,
// the settings file ZARODU.ini and its backup, the results the station
// writes there (result.ini, sort_result.ini) and the log folder log/. A link that leads where it may not is removed by
// the mend, never given to the station.
std::optional<std::string> ProgramFilesRefusal(const std::filesystem::path& folder,
                                               const std::filesystem::path& programFile);

// The command that gives `folder` and all it holds to this station's user,
// links not followed, closed to others' writes.
std::string GiveFolderCommand(const std::filesystem::path& folder);

// Where the walk of `folder` was refused because the folder itself is
// another user's (its mend, `walked.remedy`, gives it to the station):
// GiveFolderCommand of it, as what they made it with is theirs too, to be
// run once what it holds is known to be the station's. Nothing where the
// fault lies elsewhere.
std::optional<Mend> WholeFolderMend(const std::filesystem::path& folder, const TrustedPath& walked);

}  // namespace platform
