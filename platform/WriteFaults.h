#pragma once
// Tests make the program's own kept-file writes fail as a full disk or a
// read-only file system would, without needing either, and look at the
// moment each one begins. Every write through platform/AtomicFile asks here
// first, and a lock file's note written over a longer one before it is cut
// to its length (the fault stands for a kill there); nothing else in the
// program sets either.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The steps of an atomic write a fault may strike: the temporary file
// made, written, flushed to disk, renamed (or linked) into place.
enum class WriteStep { Create, Write, Flush, Rename };

// From now on, every atomic write whose target path contains `pathPart`
// (every write when it is empty) fails with `error` (ENOSPC, EROFS, ...):
// at `step`; without one, EROFS and EACCES as the temporary file is
// created, others as it is written, and a lock file's note (below) too.
// `error` 0 ends the fault.
void SetWriteFaultForTests(int error, std::string pathPart = {}, std::optional<WriteStep> step = std::nullopt);

// The error a write of `target` is to fail with at `step`, or 0. Asked
// without a step (a lock file's note cut to its length), only a fault set
// without one strikes.
int InjectedWriteFault(const std::filesystem::path& target, std::optional<WriteStep> step = std::nullopt);

// From now on, every atomic write calls `watch` with its target before it
// writes anything (a test sees, say, who holds the file's lock then); an
// empty function ends it.
using WriteWatch = std::function<void(const std::filesystem::path& target)>;
void SetWriteWatchForTests(WriteWatch watch);
// The write of `target` begins.
void WriteBeginsForTests(const std::filesystem::path& target);

// Sets a fault for the life of a test's scope.
class ScopedWriteFault {
 public:
  explicit ScopedWriteFault(int error, std::string pathPart = {}, std::optional<WriteStep> step = std::nullopt) {
    SetWriteFaultForTests(error, std::move(pathPart), step);
  }
  ~ScopedWriteFault() { SetWriteFaultForTests(0); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

}  // namespace platform
