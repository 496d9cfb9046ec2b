#pragma once
// Files the program keeps (settings, result files, reports) are written to a
// temporary file beside the target, flushed to disk and renamed into place,
// so a crash or a full disk never leaves a half-written file. A file the
// program writes under a name of its own (a record, a backup, a result, a
// report) is never written through a link: another user who may write its
// folder could have planted one there, leading to a file of their choosing.
// A symbolic link in the target's place refuses the write with a sentence
// naming it, nothing is written and what it leads to is not touched; the
// new file is renamed onto the name itself, so a link planted after that
// look is replaced, never followed, and its mode is set on the temporary
// file, never by name. The file written takes what the one it replaces
// gave: its permission bits, never a set-id bit or write for others (the
// usual 0644 for a new one), its group where the station may set it (only
// root gives a file to a group its user is not in: the result's note says
// so where the group is lost), and
// its ACL entries (the mask a mask, not the group's write). Kept copies (a
// backup, a kept original) take theirs by the same rule.
// Only the settings file, which a station reaches
// through a link to its line's file, is written where its links lead
// (WriteResolvedFileKeepingBackup).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace platform {

struct WriteResult {
  WriteResult() = default;
  WriteResult(bool written, std::string why, std::string told = {})
      : ok(written), error(std::move(why)), note(std::move(told)) {}
  bool ok = false;
  std::string error;  // a sentence for the log and the operator when !ok
  // Written, but what the file could not take from the one it replaced
  // (its group, where this user is not in it), with the mend: for the
  // operator; empty when it took all.
  std::string note;
  explicit operator bool() const { return ok; }
};

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);
WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view text);

// The same without waiting for the disk: for the many new files of one job
// that is flushed once at its end (FlushFileSystemOf). Until then a
// crash may lose the file or leave it short, so the work must say by other
// means whether it ended.
WriteResult WriteFileUnflushed(const std::filesystem::path& target, std::span<const uint8_t> bytes);
WriteResult WriteFileUnflushed(const std::filesystem::path& target, std::string_view text);

// Flushes everything written to the file system that holds `path` to disk:
// one call in place of a flush per file.
WriteResult FlushFileSystemOf(const std::filesystem::path& path);
// Flushes a folder's entries (a file made, renamed or removed in it).
void FlushFolder(const std::filesystem::path& folder);

// The same, and the file it replaces (if any) is kept as `backup` (one
// generation, in the same folder, with the file's permission bits: a file
// kept from other users stays so in its backup), so a bad save can be
// undone by hand. The
// backup is in place before the target changes; failing to keep it (a link
// in its place included) refuses the save and leaves the target as it was. Bytes
// equal to the file's are not written again, so the backup keeps the file as
// it was before its last change, not a copy of the file as it is.
WriteResult WriteFileAtomicallyKeepingBackup(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                             const std::filesystem::path& backup);

// The same for a file whose links were followed earlier, when its lock was
// taken: `file` is replaced whatever `target` (which names it in messages)
// leads to now, so a link changed meanwhile never moves the write to a
// file that lock does not guard. The backup stays at `backup`, beside
// `target` (beside the link, not beside its file), and is never written
// through a link.
// `beforeRename` is the last look before the rename puts the new bytes in
// place (after the temporary file and the backup are written): a text it
// returns refuses the save, which removes its temporary file and leaves
// the file in place as it is.
using BeforeRename = std::function<std::optional<std::string>()>;
WriteResult WriteResolvedFileKeepingBackup(const std::filesystem::path& target, const std::filesystem::path& file,
                                           std::span<const uint8_t> bytes, const std::filesystem::path& backup,
                                           const BeforeRename& beforeRename = {});

// The same onto `file` itself without the look for a link: one in its
// place is replaced by the new file, never followed. No backup is kept.
WriteResult WriteResolvedFile(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                              const BeforeRename& beforeRename = {});

// The refusal when `file` is a symbolic link (a sentence naming it and
// where it leads), else nothing.
std::optional<std::string> LinkInPlaceRefusal(const std::filesystem::path& file);

// Writes a file that must not exist yet: the same temporary file, then linked
// into place, so an existing file of that name is never replaced (the error
// then says it exists, or that it is a link) and no half-written file ever
// carries the name.
WriteResult WriteNewFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);

// Keeps `bytes`, a file's content as it was read, beside `target` as
// "<name>.<YYYYMMDD>-<hhmmss>.orig" (local time; "-2", "-3" ... when that
// name is taken), written as a new file, so no later save overwrites it,
// with `target`'s permission bits (600 when it cannot be looked at).
// `keptAs` receives the name used.
WriteResult KeepOriginalCopy(const std::filesystem::path& target, std::string_view bytes,
                             std::filesystem::path* keptAs = nullptr);

// A killed save leaves its temporary file (".NAME.tmpXXXXXX") behind. The
// sweep at start removes the regular files of that pattern that this user
// owns, but those named in `spare` and those another program's save may be
// writing: younger than kLongestSave, or beside a NAME whose lock file
// (FileLock) another program holds. Call only while no save of ours can
// run, that is at start.
inline constexpr std::chrono::seconds kLongestSave{60};

// What one sweep may spend. A log folder gains a dozen files a run, so it
// holds tens of thousands after weeks; names alone cost a folder read per
// few hundred entries, so a million entries is a few seconds even where
// every file operation is slow, and far more than years of runs. A sweep
// cut short leaves its leftovers for the next start: they only take room.
inline constexpr size_t kSweepEntryLimit = 1'000'000;
inline constexpr std::chrono::seconds kSweepTimeLimit{30};
class SweepBudget {
 public:
  // `stop`, asked at every entry, ends the sweep when it says so (an end
  // signal: the start must not wait for the sweep to end).
  explicit SweepBudget(std::function<bool()> stop = {}, size_t entryLimit = kSweepEntryLimit,
                       std::chrono::steady_clock::duration timeLimit = kSweepTimeLimit);
  // One entry more; true when the sweep is to end before it.
  bool Spent();
  // Whether `stop` says so (limits aside).
  bool StopAsked();
  bool Ended() const { return ended_; }
  size_t Entries() const { return entries_; }

 private:
  std::function<bool()> stop_;
  size_t entryLimit_;
  std::chrono::steady_clock::time_point deadline_;
  size_t entries_ = 0;
  bool ended_ = false;
};

// The sweep's first step: the temporary files' names in each folder (and,
// `depth` deep, its subfolders), by their names alone: an entry is looked
// at only where the file system gives no type and it may be a subfolder.
// A folder is read once however many of `folders` lead to it (the deepest
// walk asked counts); its own files come before its subfolders'.
struct SweptFolder {
  std::filesystem::path folder;
  int depth = 0;
};
struct TemporaryFiles {
  struct Found {
    std::filesystem::path path;
    size_t folder = 0;  // the index in `folders` whose walk found it
    bool top = false;   // in that folder itself, not a subfolder
  };
  std::vector<Found> found;
  // Those found in folders[index] itself.
  std::vector<std::filesystem::path> TopOf(size_t index) const;
};
TemporaryFiles FindTemporaryFiles(const std::vector<SweptFolder>& folders, SweepBudget& budget);
// The second: removes those found that are stale (see above). Returns them.
std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const TemporaryFiles& files,
                                                             const std::vector<std::filesystem::path>& spare,
                                                             SweepBudget& budget);
// Both steps for one folder, unbounded.
std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder, int depth = 0,
                                                             const std::vector<std::filesystem::path>& spare = {});

// Tests see each folder the sweep reads and each entry it looks at (an
// lstat) as it does; an empty function ends it.
enum class SweepStep { ReadFolder, LookAtEntry };
void SetSweepWatchForTests(std::function<void(SweepStep, const std::filesystem::path&)> watch);
// Whether a file name is one of the temporary files the atomic write makes.
bool IsAtomicWriteTemporaryName(std::string_view fileName);
// Whether `path` is such a file of a killed save that the sweep above would
// remove: a regular file (no link) of that name that this user owns.
bool IsStaleTemporaryFile(const std::filesystem::path& path);

// A fresh folder only this user can enter (mode 0700), named `prefix` and six
// random characters, inside `parent`. Empty with `error` set on failure.
std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, std::string_view prefix, std::string* error);

// Reads a whole file as bytes. Tells "missing" from "unreadable" (with a
// reason); a symbolic link whose file is gone is unreadable, not missing. Only a regular file is read (a symbolic link to one included):
// a folder, a named pipe or a device in its place is Unreadable, with a
// reason that says what it is, and is never read and never waited on.
// A file larger than `maxBytes` is Unreadable too, and not read at all.
enum class ReadStatus { Ok, Missing, Unreadable };
inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;
ReadStatus ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error = nullptr,
                         uint64_t maxBytes = kNoSizeLimit);
// The same for a file the station keeps for itself beside what it guards
// (its record): a link in its place is not followed but Unreadable, and a
// file that is not the station's own (`NotTheStationsOwn`) is Unreadable
// too, unread, with why in `notOwn` (cleared otherwise).
ReadStatus ReadStationsOwnFile(const std::filesystem::path& path, std::string& out, std::string* error,
                               uint64_t maxBytes, std::string& notOwn);

// Where `path`'s chain of symbolic links ends: `path` itself when it is no
// link (or nothing is there). A link whose end is missing is an error
// naming the link and where it leads, as is a chain that loops.
std::optional<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path, std::string* error);

// Reads a regular file into the start of `buffer`, unless it is larger than
// the buffer or shorter than `minimum`: those are refused unread, as is
// anything that is not a regular file (never waited on). The buffer's bytes
// past the file are left as they were; `size` is the file's size whenever
// it could be looked at.
enum class BoundedReadStatus { Read, Unreadable, TooLarge, TooShort };
struct BoundedRead {
  BoundedReadStatus status = BoundedReadStatus::Unreadable;
  uint64_t size = 0;
};
BoundedRead ReadFileInto(const std::filesystem::path& path, std::span<uint8_t> buffer, uint64_t minimum = 0);

// What a file of this st_mode is, for a message ("a named pipe", "a folder").
const char* FileTypeName(unsigned mode);
// A sentence saying that `path` exists but is no regular file (after
// following symbolic links; a link that leads nowhere included), or nothing
// (a regular file, or nothing there).
std::optional<std::string> NotARegularFile(const std::filesystem::path& path);

}  // namespace platform
