/*
 * Binds the hidapi functions at run time and drives at most one open device through them. Load has
 * to succeed before Open can, and reading the manufacturer or writing needs the handle Open left.
 * Failures come back as a text, false, an empty string or a negative number.
 */
#include "platform/HidDevice.h"

#include <cwchar>
#include <string>

#include "platform/ProgramFolder.h"
#include "platform/SharedLibrary.h"

namespace platform {

namespace {

// The entry points as the library declares them; the handle stays opaque.
using HidOpen = void* (*)(unsigned short, unsigned short, const wchar_t*);
using HidClose = void (*)(void*);
using HidManufacturer = int (*)(void*, wchar_t*, size_t);
using HidWrite = int (*)(void*, const unsigned char*, size_t);


// Takes each wchar_t as one whole code point. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes
// C3 A9; values from 0x110000 up are dropped.
std::string Utf8(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) {
    const auto c = static_cast<uint32_t>(*text);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class SystemHidDevice final : public HidDevice {
 public:
  // The loader is kept by reference and must outlive the device.
  explicit SystemHidDevice(SharedLibraryLoader& loader) : loader_(loader) {}
  ~SystemHidDevice() override { Close(); }  // the library itself stays loaded

  std::string Load() override {
    if (loaded_) return {};
    void* library =
        OpenSystemLibrary(loader_, {"libhidapi-hidraw.so.0", "libhidapi-libusb.so.0"}, ProgramFolder());
    if (!library) return "The hidapi library (libhidapi-hidraw.so.0 or libhidapi-libusb.so.0) does not load.";
    std::string missing;
    // Gathers every missing name instead of stopping at the first, so one message lists them all.
    auto find = [&](const char* name) {
      void* entry = loader_.Symbol(library, name);
      if (!entry) missing += std::string(missing.empty() ? "" : ", ") + name;
      return entry;
    };
    open_ = reinterpret_cast<HidOpen>(find("hid_open"));
    close_ = reinterpret_cast<HidClose>(find("hid_close"));
    manufacturer_ = reinterpret_cast<HidManufacturer>(find("hid_get_manufacturer_string"));
    write_ = reinterpret_cast<HidWrite>(find("hid_write"));
    if (!missing.empty()) return "The hidapi library lacks " + missing + ".";
    // Set only once all four entry points are found. Open relies on this to call through its
    // pointer unchecked, and a failed Load can be tried again.
    loaded_ = true;
    return {};
  }

  bool Open(uint16_t vendorId, uint16_t productId) override {
    // Frees the earlier handle before device_ is overwritten, so a failed Open leaves no device
    // open.
    Close();
    if (!loaded_) return false;
    // The null serial number lets hidapi take the first device with these ids.
    device_ = open_(vendorId, productId, nullptr);
    return device_ != nullptr;
  }

  std::string Manufacturer() override {
    if (!device_) return {};
    wchar_t text[256] = {};
    if (manufacturer_(device_, text, 255) != 0) return {};
    text[255] = L'\0';
    return Utf8(text);
  }

  int Write(std::span<const uint8_t> report) override {
    if (!device_) return -1;
    // The report goes out unchanged, so its first byte must be the report number hidapi expects
    // there.
    return write_(device_, report.data(), report.size());
  }

  void Close() override {
    if (device_) close_(device_);
    // Cleared so that a second Close, such as the destructor's, does not free the handle twice.
    device_ = nullptr;
  }

 private:
  SharedLibraryLoader& loader_;
  bool loaded_ = false;
  HidOpen open_ = nullptr;
  HidClose close_ = nullptr;
  HidManufacturer manufacturer_ = nullptr;
  HidWrite write_ = nullptr;
  void* device_ = nullptr;
};

}  // namespace

std::unique_ptr<HidDevice> NewSystemHidDevice() { return NewSystemHidDevice(SystemLibraryLoader()); }

std::unique_ptr<HidDevice> NewSystemHidDevice(SharedLibraryLoader& loader) {
  return std::make_unique<SystemHidDevice>(loader);
}

}  // namespace platform
