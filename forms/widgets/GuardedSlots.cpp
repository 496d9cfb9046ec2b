/*
 * Runs handlers so that what they throw is logged and shown instead of reaching the event loop,
 * and calls one stored hook when the outermost has ended.
 */
#include "forms/widgets/GuardedSlots.h"

#include "base/Logger.h"
#include "platform/DialogService.h"

namespace {

// A handler started from another's nested event loop raises this from 1 to 2; the hook waits until
// it is 0 again.
int handlersRunning = 0;  // UI thread only

std::function<void()>& AfterOutermostHandler() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void ReportSlotError(const std::exception& error) {
  MptDbgPrint("######### - %s\n", error.what());
  platform::ShowError(error.what());
}

void RunGuarded(const std::function<void()>& handler) {
  struct Running {
    Running() { ++handlersRunning; }
    // Done in a destructor, so the count falls even when reporting the error throws.
    ~Running() { --handlersRunning; }
  };
  {
    const Running running;
    try {
      handler();
    } catch (const std::exception& error) {
      ReportSlotError(error);
    } catch (...) {
      MptDbgPrint("######### - a handler failed with an unknown error\n");
      platform::ShowError("The command failed with an unknown error.");
    }
  }
  if (handlersRunning == 0)
    if (const std::function<void()> hook = AfterOutermostHandler()) hook();
}

bool GuardedHandlerRunning() { return handlersRunning > 0; }

void SetAfterOutermostHandler(std::function<void()> hook) { AfterOutermostHandler() = std::move(hook); }
