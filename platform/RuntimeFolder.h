#pragma once
// Where the program keeps what lives only as long as it runs: the
// temporary folder (the simulated bench's tree) and the user's runtime
// folder (the instance lock, the profile socket). Neither throws: an
// environment variable that names no folder is passed over with one line on
// standard error, and the caller gets an empty path only when no folder at
// all can be had.
#include <filesystem>

namespace platform {

// $TMPDIR when it names a folder, else /tmp; empty when /tmp is no folder
// either.
std::filesystem::path TemporaryFolder();

// $XDG_RUNTIME_DIR when it names a folder (empty, said on standard error,
// where it is not this user's, mode 0700, or is a link), else "peltrix-<uid>" in the
// temporary folder, made owner-only and checked (this user's folder, mode
// 0700, not a link). Where that name is not such a folder (another user's
// folder or link, ours with another mode) the next of "peltrix-<uid>-2",
// "-3", ... is taken, each passed over said on standard error with why;
// empty, said too, when none of them can be had.
std::filesystem::path RuntimeFolder();

}  // namespace platform
