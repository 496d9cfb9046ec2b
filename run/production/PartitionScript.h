#pragma once
// The partition script of the "Message" wait window: an executable script
// in the program folder, run with the port's own block device as its one
// argument (never a disk holding /, /boot or swap), with a time limit, then
// deleted. Each step's outcome is logged; a failed one is named for the
// operator.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Process.h"

struct PartitionScriptOps {
  std::filesystem::path programFolder;
  std::function<std::string(int port)> blockDevice;  // "/dev/sdb", empty when unknown
  std::function<bool(const std::string& device)> isProtected;
  std::function<platform::ProgramOutcome(const std::vector<std::string>& argv, uint32_t timeoutMs)> run;
  std::function<bool(const std::filesystem::path& file, std::string& error)> remove;
  uint32_t timeoutMs = 120000;
};

struct PartitionScriptResult {
  bool ok = false;
  std::string message;  // the failed step, for the operator; empty when ok
};

// `port` is 0-based.
PartitionScriptResult RunPartitionScript(const std::filesystem::path& script, int port, const PartitionScriptOps& ops);

// The real drive lookups, runner and file removal.
PartitionScriptOps DefaultPartitionScriptOps(const std::filesystem::path& programFolder);
