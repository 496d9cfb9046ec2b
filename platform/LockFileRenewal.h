#pragma once
// A lock file another user could have opened (its mode let group or others
// read it, as an earlier release's 0644 lock files did) may be held locked
// by them through a descriptor they kept, whatever its mode is now: a
// narrowed mode keeps no one out who opened it before. So it is replaced,
// not narrowed. While this process holds the old one locked, a fresh file
// of the lock file's mode is made beside it, given the old one's bytes (a
// holder's note), locked and renamed in its place. Whoever opened the old
// one holds a file no station looks at any more; a station that opened
// the old one before the rename finds, once it has locked it, that it is
// no longer the one in place, and takes the new one (so two stations that
// replace it at once still exclude each other).
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSeat.h"

namespace platform {

// Whether anyone but the owner (and root) may open `st`: any group or
// others bit (with an ACL, the group bits are its mask).
bool OthersMayHaveOpened(const struct stat& st);

// A note that names its lock file's seat, as it reads in the fresh file:
// given the note and the seats of the old and the new lock file.
using RenewedNote = std::function<std::string(std::string_view note, const FileSeat& from, const FileSeat& to)>;

// `held` holds the lock file at `lockFile` locked (exclusively, by this
// process). Gives a fresh file of `mode` with its bytes (through
// `renewNote` where there is one), locked, now at `lockFile`; or -1 with
// `error` set, the old one left in place.
int RenewLockFile(int held, const std::filesystem::path& lockFile, unsigned mode, const RenewedNote& renewNote,
                  std::string& error);

// The command that makes an empty lock file at `path` that only the
// station's user (and root) may open.
std::string MakeLockFileCommand(const std::filesystem::path& path);

}  // namespace platform
