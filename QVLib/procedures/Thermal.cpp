/*
 * Reads the controller's thermal values once, decodes the reply and prints them to the general log
 * and, when that log group is on, to TSAD.log.
 */
#include "QVLib/procedures/Thermal.h"

#include <cstdio>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "platform/LogFile.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"

// Bytes 0 and 1 are the little-endian raw reading (34 12 gives 0x1234), followed by three single
// bytes.
ThermalRecord ThermalRecordFrom(const uint8_t* reply) { return {GetLE16(reply), reply[2], reply[3], reply[4]}; }

bool VP_GetThermal(uint8_t port, uint8_t* buffer) {
  const auto path = platform::ProgramFolder() / "log" / "TSAD.log";
  std::string error;
  FILE* log = platform::OpenLogFile(path, platform::LogOpen::Append, &error);
  if (!log) {
    MptDbgPrint("Open File Fail: %s\n", error.c_str());
    return false;
  }
  // The values are logged whatever the read gave; a failed read is said so.
  if (VC_GDP_GetThermal(port, 0, buffer, 1) != 1) MptDbgPrint("VP_GetThermal: thermal read failed Port(%d)\n", port + 1);
  const ThermalRecord t = ThermalRecordFrom(buffer);
  // A set bit turns the group off: the file then gets no line, while the general log below still
  // shows the values.
  if (!(AP_INIState.wDisableMptLog & MptLogGroup::Thermal))
    MptDbgPrintFile(log, "Port%d OP:%d BG:%d BGR:%d TS:%d\n", port + 1, t.op, t.bg, t.bgr, t.tsad);
  MptDbgPrint("=======================VP_GetThermal====================\n");
  MptDbgPrint("OP=%d\n", t.op);
  MptDbgPrint("BG=%d\n", t.bg);
  MptDbgPrint("BGR=%d\n", t.bgr);
  MptDbgPrint("TSAD=%d\n", t.tsad);
  MptDbgPrint("=======================End====================\n");
  std::fclose(log);
  return true;
}
