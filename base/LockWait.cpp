/*
 * Builds a lock wait whose sleep step also does the logging.
 */
#include "base/LockWait.h"

#include <utility>

#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

platform::FileLockWait LoggedLockWait(const std::filesystem::path& file, uint32_t limitMs) {
  return {limitMs, [file, told = false](uint32_t ms) mutable {
            // The flag lives in the closure, so the first sleep logs and later ones only sleep.
            if (!std::exchange(told, true))
              MptDbgPrint("Waiting for the lock of %s: another program holds it\n",
                          platform::FileBehindLinks(file, nullptr).value_or(file).c_str());
            return platform::SleepMs(ms);
          },
          {}};
}
