#pragma once
// The earlier edition's retry-table choice seen from a drive's worker: a
// choice that fails the page is logged and shown as a box the worker waits
// on, unless the port is being stopped.
#include <cstdint>

#include "tables/RetryTables.h"

// True when the page may be written with this choice.
bool ReportRetryChoice(uint8_t port, const RetryChoice& choice);
