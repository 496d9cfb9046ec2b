#pragma once
// A USB HID board reached through the system's hidapi library, loaded at
// run time by its soname: the program neither links against it nor needs
// it installed unless the board is used. Tests use a fake.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Loads the library and looks up the entry points it needs (once; later
  // calls answer from the first). Empty when it worked, else a sentence.
  virtual std::string Load() = 0;
  // Opens the first device with these IDs; false when none opens (or the
  // library is not loaded).
  virtual bool Open(uint16_t vendorId, uint16_t productId) = 0;
  // The opened device's manufacturer string (UTF-8); empty when the read fails.
  virtual std::string Manufacturer() = 0;
  // Writes one output report (report ID first); the bytes written or -1.
  virtual int Write(std::span<const uint8_t> report) = 0;
  virtual void Close() = 0;
};

class SharedLibraryLoader;

// The library of the system: libhidapi-hidraw.so.0, else libhidapi-libusb.so.0,
// loaded by soname and never from the program's folder; tests may hand in
// their own loader (it must outlive the device).
std::unique_ptr<HidDevice> NewSystemHidDevice();
std::unique_ptr<HidDevice> NewSystemHidDevice(SharedLibraryLoader& loader);

}  // namespace platform
