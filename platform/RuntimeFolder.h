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

// $XDG_RUNTIME_DIR when it names a folder, else "peltrix-<uid>" in the
// temporary folder, made owner-only; empty when that folder cannot be made
// or is not private to this user (another user's folder of that name).
std::filesystem::path RuntimeFolder();

}  // namespace platform
