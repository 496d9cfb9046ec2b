#pragma once
// A wait for a kept file's lock (platform/FileLock) that says once in the
// program's log that another program holds it, so whoever reads the log
// sees why a write is slow, or was refused at the end of the wait.
#include <cstdint>
#include <filesystem>

#include "platform/FileLock.h"

platform::FileLockWait LoggedLockWait(const std::filesystem::path& file, uint32_t limitMs);
