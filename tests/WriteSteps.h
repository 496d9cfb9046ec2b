#pragma once
// Each step of an atomic write a test's fault can strike (platform/
// WriteFaults), with the word the write's message names it by, and a look
// for the temporary files a failed write must not leave.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/WriteFaults.h"

namespace write_steps {

struct Step {
  platform::WriteStep step;
  const char* said;  // in "Cannot write "<file>" (<said>: <the OS's reason>)"
};
inline constexpr Step kEvery[] = {{platform::WriteStep::Create, "create temporary file"},
                                  {platform::WriteStep::Write, "write"},
                                  {platform::WriteStep::Flush, "flush"},
                                  {platform::WriteStep::Rename, "rename"}};

// The atomic writes' temporary files in `folder`.
inline std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (platform::IsAtomicWriteTemporaryName(entry.path().filename().string()))
      left.push_back(entry.path().filename().string());
  return left;
}

}  // namespace write_steps
