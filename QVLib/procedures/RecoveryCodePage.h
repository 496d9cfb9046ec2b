#pragma once
// What the code writer puts into the system firmware's head page when the
// Recovery window writes a drive's codes back (bRecoveryMode): the port's
// saved DPD block. The Recovery window's own work decides it; the download
// calls it here only.
#include <cstdint>
#include <span>

void PutRecoveryFwDpd(uint8_t port, std::span<uint8_t> page);
