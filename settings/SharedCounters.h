#pragma once
// Stations that share one settings file (kept through links) share its
// serial counters, [DeviceSetting] SerialNum and UID. Each save and START's
// numbering run under an advisory lock on the file the links lead to, and
// where another program changed the counters in the file since this one
// last read or wrote them, the file's counters are taken before anything is
// numbered or written: a station never hands out numbers another station
// counted, and never sets the shared counters back.
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/FileLock.h"
#include "settings/ToolSettings.h"

// The counters as this program read `text` from, or wrote it to, `file`.
void NoteCountersOfFile(const std::filesystem::path& file, std::string_view text);

// The lock on `file` (held until the hold ends) with the file's counters
// taken into the settings record where another program changed them. Not
// ok when the lock could not be had within the wait, or the file or its
// counters could not be read: nothing was taken then.
struct CounterHold {
  SettingsResult result;
  std::shared_ptr<platform::FileLock> lock;
};
CounterHold HoldCountersOfFile(const std::filesystem::path& file);

// How long the hold waits for the lock and how it passes the time (the
// window keeps handling its events meanwhile). A few seconds of the
// program's clock with plain sleeps until the window sets its own.
void SetCounterLockWait(platform::FileLockWait wait);

// Back to knowing no file's counters (tests).
void ForgetCountersOfFiles();
