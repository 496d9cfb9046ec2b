/*
 * Compares the counters in a settings file with a remembered snapshot and copies changed ones into
 * AP_INIState. The snapshots sit in one map, set by NoteCountersOfFile and renewed by a hold that
 * read the file and took its changes. A file without a snapshot has nothing to compare with, so
 * its counters are not taken. HoldCountersOfFile locks first, then reads, compares and renews the
 * snapshot, and last hands the lock to its caller.
 */
#include "settings/SharedCounters.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "settings/ApIniState.h"
#include "settings/IniEngine.h"
#include "settings/RecordView.h"

namespace {

namespace fs = std::filesystem;

struct Counters {
  std::optional<std::string> serial, uid;
  bool operator==(const Counters&) const = default;
};

Counters CountersIn(std::string_view text) {
  return {IniValueInText(text, "DeviceSetting", "SerialNum"), IniValueInText(text, "DeviceSetting", "UID")};
}

// One name a file: the end of its links, made absolute.
std::string FileKey(const fs::path& file) {
  const std::optional<fs::path> behind = platform::FileBehindLinks(file, nullptr);
  std::error_code ec;
  // Resolves paths whose last parts do not exist yet, too; on an error the unresolved path still
  // serves as key.
  const fs::path key = fs::weakly_canonical(behind.value_or(file), ec);
  return (ec ? behind.value_or(file) : key).string();
}

std::map<std::string, Counters>& Known() {
  static std::map<std::string, Counters> known;
  return known;
}

// Takes a counter text into its field; false when it does not fit.
template <size_t N>
bool Take(char (&field)[N], const std::optional<std::string>& text) {
  // One byte stays free for the ending zero: a field of 10 takes at most 9 characters. A refusal
  // leaves the field untouched.
  if (!text || text->size() >= N) return false;
  std::memset(field, 0, N);
  std::memcpy(field, text->data(), text->size());
  return true;
}

platform::FileLockWait& LockWait() {
  static platform::FileLockWait wait;
  return wait;
}

SettingsResult Refused(std::string message) { return {false, std::move(message)}; }

// The file's counters into the record where they are not what this
// program last saw there.
SettingsResult TakeChangedCounters(const fs::path& file, const Counters& now) {
  const auto known = Known().find(FileKey(file));
  if (known == Known().end() || known->second == now) return {};
  AP_INIState_t& s = AP_INIState;
  const Counters& before = known->second;
  // Copied before the fields are overwritten, for the log line; strnlen stops at the field's end
  // if no zero comes earlier.
  const Counters mine{std::string(s.SerialNum, strnlen(s.SerialNum, sizeof s.SerialNum)),
                      std::string(s.UID, strnlen(s.UID, sizeof s.UID))};
  auto takeOne = [&](const char* key, auto& field, const std::optional<std::string>& was,
                     const std::optional<std::string>& is, const std::optional<std::string>& own) -> SettingsResult {
    // The file is compared with the snapshot, not the record. With snapshot 58 and record 60, a
    // file at 61 gives 61, while a file still at 58 leaves 60 alone. A counter gone from the file
    // changes nothing.
    if (was == is || !is) return {};
    if (!Take(field, is))
      return Refused("[DeviceSetting] " + std::string(key) + "=" + *is + " in " + file.string() +
                     " does not fit the counter");
    MptDbgPrint("######### - %s: another program changed [DeviceSetting] %s from %s to %s; taken in place of %s\n",
                file.string().c_str(), key, was.value_or("(none)").c_str(), is->c_str(), own.value_or("").c_str());
    return {};
  };
  if (SettingsResult r = takeOne("SerialNum", s.SerialNum, before.serial, now.serial, mine.serial); !r) return r;
  return takeOne("UID", s.UID, before.uid, now.uid, mine.uid);
}

}  // namespace

void NoteCountersOfFile(const fs::path& file, std::string_view text) { Known()[FileKey(file)] = CountersIn(text); }

void ForgetCountersOfFiles() { Known().clear(); }

void SetCounterLockWait(platform::FileLockWait wait) { LockWait() = std::move(wait); }

CounterHold HoldCountersOfFile(const fs::path& file) {
  const platform::FileLockWait& wait = LockWait();
  CounterHold hold;
  auto lock = std::make_shared<platform::FileLock>(platform::FileLock::Take(file, wait));
  switch (lock->GetState()) {
    // The result stays at its default and the lock pointer null, so a null lock alone does not
    // mean failure.
    case platform::FileLock::State::NothingToLock: return hold;  // a new file: nobody shares it yet
    case platform::FileLock::State::Busy:
      hold.result = Refused(lock->File().string() + " is held by another program (a station sharing the file saves "
                            "it) and was not free within " + std::to_string(wait.limitMs / 1000) + " s");
      return hold;
    case platform::FileLock::State::Failed: hold.result = Refused(lock->Error()); return hold;
    case platform::FileLock::State::Held: break;
  }
  std::string bytes, error;
  // Read only under the lock, so a program that honours it cannot change the counters between this
  // read and the caller's save.
  if (platform::ReadWholeFile(lock->File(), bytes, &error) != platform::ReadStatus::Ok) {
    hold.result = Refused("Cannot read the serial counters from " + lock->File().string() + ": " + error);
    return hold;
  }
  const Counters now = CountersIn(bytes);
  hold.result = TakeChangedCounters(file, now);
  // A refusal keeps the old snapshot, so the next hold meets the same change again.
  if (!hold.result) return hold;
  // What the file holds now is what this program last read from it.
  Known()[FileKey(file)] = now;
  // Earlier returns leave the lock in the local pointer, which drops it on the way out.
  hold.lock = std::move(lock);
  return hold;
}
