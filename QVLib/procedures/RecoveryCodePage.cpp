/*
 * Copies the port's saved DPD block into the page unless bEnKeepFWDPD is set; the page must reach
 * kFwDpdPageOffset + kFwDpdSize bytes.
 */
#include "QVLib/procedures/RecoveryCodePage.h"

#include <cstring>

#include "settings/ApIniState.h"
#include "tables/FwDpd.h"

void PutRecoveryFwDpd(uint8_t port, std::span<uint8_t> page) {
  if (!AP_INIState.bEnKeepFWDPD) std::memcpy(page.data() + kFwDpdPageOffset, AP_INIState.FWDPD[port], kFwDpdSize);
}
