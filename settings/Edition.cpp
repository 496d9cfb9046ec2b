/*
 * Holds the process-wide edition in a relaxed atomic: reads cannot tear, but they order no other
 * memory.
 */
#include "settings/Edition.h"

#include <atomic>

namespace settings {
namespace {
std::atomic<Edition> gEdition{Edition::Current};
}

Edition CurrentEdition() { return gEdition.load(std::memory_order_relaxed); }

void SetEdition(Edition edition) { gEdition.store(edition, std::memory_order_relaxed); }

}  // namespace settings
