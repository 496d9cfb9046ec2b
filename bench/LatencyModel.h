#pragma once
// The benchmarks' modelled device: the clock runs 20 times fast (a 10 s
// command time-out stays 500 ms of real time) and every command the drive
// answers waits 10 ms of clock first (0.5 ms of real time), queued as one
// delay per command, more than a drive's run sends.
#include <cstdint>

inline constexpr int kClockSpeedup = 20;
inline constexpr uint32_t kLatencyClockMs = 10;
inline constexpr unsigned kLatencyCommands = 1u << 14;  // a production run sends about 2,100

#include <memory>
#include <string>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "sim/ModeGate.h"
#include "sim/SimDrive.h"

// `controller` as the drive at `path` behind `port`, every answer after the
// modelled latency, on the SATA path with its vendor channel open.
template <class Controller>
std::shared_ptr<sim::SimDrive> PlugSlowDrive(int port, const std::string& path, const std::shared_ptr<Controller>& controller) {
  auto drive = sim::AddModeDrive(path, {}, controller);
  drive->InjectFault(sim::Fault::Delay, kLatencyCommands, kLatencyClockMs);
  AttachPortDevice(port, path.c_str());
  AP_Instance[port].bUSBCmdPath = 0;
  AP_Instance[port].bSATACmdMode = 2;
  controller->SetChannelOpen(true);
  return drive;
}
