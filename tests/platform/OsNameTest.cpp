// The system's name from os-release, and the HID library's guard before it
// is loaded.
#include <gtest/gtest.h>

#include "platform/HidDevice.h"
#include "platform/OsName.h"

TEST(OsNameTest, PrettyNameOfOsRelease) {
  struct Case { const char* text; const char* name; };
  // Backslash escapes are resolved inside double quotes but kept literally inside single ones, a
  // trailing \r is dropped, an unclosed quote stays in the value, and the key must begin its line,
  // so the commented and X-prefixed entries give an empty name.
  const Case cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted \\n'\r\n", "Single quoted \\n"},
      {"PRETTY_NAME=\"A \\\"B\\\" \\\\ C\"", "A \"B\" \\ C"},
      {"PRETTY_NAME=Plain", "Plain"},
      {"PRETTY_NAME=\"unclosed", "\"unclosed"},
      {"# PRETTY_NAME=\"no\"\nXPRETTY_NAME=\"no\"\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PrettyNameOf(c.text), c.name) << c.text;
}

TEST(HidDeviceTest, NothingIsCalledBeforeTheLibraryLoads) {
  auto hid = platform::NewSystemHidDevice();
  EXPECT_FALSE(hid->Open(0x0483, 0x5750));
  EXPECT_EQ(hid->Manufacturer(), "");
  const uint8_t report[65] = {};
  EXPECT_EQ(hid->Write(report), -1);
  // No expectation follows: Close after a failed Open just has to return.
  hid->Close();
}
