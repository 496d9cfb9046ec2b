#pragma once
// The controller's thermal sensor, read while the GDP image runs, and the
// station's thermal log log\TSAD.log.
#include <cstdint>

struct ThermalRecord {
  uint16_t tsad;  // the sensor's raw reading
  uint8_t op;
  uint8_t bg;
  uint8_t bgr;
};
ThermalRecord ThermalRecordFrom(const uint8_t* reply);

// Reads the sensor into `buffer` (512 bytes) and logs it; the line goes to
// TSAD.log when per-port log files are on. False only when the log file
// could not be opened (nothing is sent then).
bool VP_GetThermal(uint8_t port, uint8_t* buffer);
