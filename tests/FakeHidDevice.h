#pragma once
// A HID library for tests: it loads or not as told, has the board or not,
// answers writes with a chosen count, and records every call and report.
#include <string>
#include <vector>

#include "platform/HidDevice.h"

class FakeHidDevice final : public platform::HidDevice {
 public:
  std::string loadError;
  bool boardPresent = true;
  int writeResult = 65;  // -1, or the count the library reports
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> written;

  std::string Load() override {
    calls.push_back("load");
    return loadError;
  }
  bool Open(uint16_t vid, uint16_t pid) override {
    calls.push_back("open " + std::to_string(vid) + ":" + std::to_string(pid));
    return boardPresent;
  }
  std::string Manufacturer() override { return "STMicroelectronics"; }
  int Write(std::span<const uint8_t> report) override {
    calls.push_back("write");
    written.emplace_back(report.begin(), report.end());
    return writeResult;
  }
  void Close() override { calls.push_back("close"); }
};
