#pragma once
// A window test waits for the event it needs, not for a time: the event
// loop turns until it came, within what an idle machine needs stretched by
// the load (MachineTime.h). A wait that ends without it returns false, and
// the test stops there saying what it waited for.
#include <QTest>
#include <chrono>
#include <functional>

#include "MachineTime.h"

namespace event_wait {

// Turns the event loop until `done` holds; false when it did not within
// `limit` (an idle machine's, stretched by the load).
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  for (machine_time::Deadline deadline(limit); !done();) {
    if (deadline.Passed()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace event_wait
