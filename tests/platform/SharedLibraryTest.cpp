// The soname loader of the system libraries, over a fake dynamic loader:
// what it asks for, a library found in the program's folder let go again,
// and the HID library's entry points reached through it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/HidDevice.h"
#include "platform/ProgramFolder.h"
#include "platform/SharedLibrary.h"

namespace {

int gFakeHidHandle = 0;
// Answers only this vendor and product pair, so a successful open shows both ids arrived unchanged
// and in order.
void* FakeHidOpen(unsigned short vendor, unsigned short product, const wchar_t*) {
  return vendor == 0x0483 && product == 0x5750 ? &gFakeHidHandle : nullptr;
}
void FakeHidClose(void*) {}
int FakeHidManufacturer(void*, wchar_t* text, size_t) {
  text[0] = L'Q';
  text[1] = L'\0';
  return 0;
}
int FakeHidWrite(void*, const unsigned char*, size_t length) { return static_cast<int>(length); }

class FakeLibraryLoader : public platform::SharedLibraryLoader {
 public:
  std::map<std::string, std::filesystem::path> files;  // soname -> where it loads from
  std::vector<std::string> asked, closed;
  void* Open(const std::string& soname) override {
    asked.push_back(soname);
    const auto found = files.find(soname);
    // The handle is the address of the path stored in the map, which FileOf casts back. It stays
    // valid as long as the entry is not erased, since map nodes do not move.
    return found == files.end() ? nullptr : const_cast<std::filesystem::path*>(&found->second);
  }
  void* Symbol(void*, const char* name) override {
    // The handle is ignored: every library offers the same four entry points, and any other name
    // gives null.
    const std::map<std::string, void*> symbols = {{"hid_open", reinterpret_cast<void*>(&FakeHidOpen)},
                                                   {"hid_close", reinterpret_cast<void*>(&FakeHidClose)},
                                                   {"hid_get_manufacturer_string", reinterpret_cast<void*>(&FakeHidManufacturer)},
                                                   {"hid_write", reinterpret_cast<void*>(&FakeHidWrite)}};
    const auto found = symbols.find(name);
    return found == symbols.end() ? nullptr : found->second;
  }
  std::filesystem::path FileOf(void* library) override { return *static_cast<std::filesystem::path*>(library); }
  // Records the path instead of the handle, so a test can tell which library was let go.
  void Close(void* library) override { closed.push_back(FileOf(library).string()); }
};

class SharedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder("/opt/peltrix"); }
  // The program folder is process-wide state, so it is emptied again for the tests that follow.
  void TearDown() override { platform::SetProgramFolder({}); }
};

TEST_F(SharedLibraryTest, TakesTheFirstSonameThatLoadsOutsideTheProgramFolder) {
  FakeLibraryLoader loader;
  // The first soname loads, but from inside the program folder, so it must be closed and the
  // second one tried.
  loader.files["libhidapi-hidraw.so.0"] = "/opt/peltrix/libhidapi-hidraw.so.0";
  loader.files["libhidapi-libusb.so.0"] = "/usr/lib/x86_64-linux-gnu/libhidapi-libusb.so.0";
  auto hid = platform::NewSystemHidDevice(loader);
  EXPECT_EQ(hid->Load(), "");
  EXPECT_EQ(loader.asked, (std::vector<std::string>{"libhidapi-hidraw.so.0", "libhidapi-libusb.so.0"}));
  EXPECT_EQ(loader.closed, (std::vector<std::string>{"/opt/peltrix/libhidapi-hidraw.so.0"}));
  ASSERT_TRUE(hid->Open(0x0483, 0x5750));
  EXPECT_EQ(hid->Manufacturer(), "Q");
  const uint8_t report[65] = {};
  // The fake returns the length it was given, so 65 shows the whole report reached the library.
  EXPECT_EQ(hid->Write(report), 65);
}

TEST_F(SharedLibraryTest, NothingLoadsFromTheProgramFolderOrByPath) {
  FakeLibraryLoader loader;
  // The path holds a ".." step and resolves to a file directly in /opt/peltrix, which must still
  // count as the program folder.
  loader.files["libhidapi-hidraw.so.0"] = "/opt/peltrix/lib/../libhidapi-hidraw.so.0";
  auto hid = platform::NewSystemHidDevice(loader);
  EXPECT_NE(hid->Load(), "");
  // After a failed load there are no entry points to call, so opening has to report failure.
  EXPECT_FALSE(hid->Open(0x0483, 0x5750));
  EXPECT_EQ(platform::OpenSystemLibrary(loader, {"./libhidapi-hidraw.so.0", "/opt/x/libhidapi.so"}, "/opt/peltrix"), nullptr);
  // Both entries come from the Load above; the two names containing a slash added nothing.
  EXPECT_EQ(loader.asked, (std::vector<std::string>{"libhidapi-hidraw.so.0", "libhidapi-libusb.so.0"}))
      << "a name with a folder is never asked for";
}

}  // namespace
