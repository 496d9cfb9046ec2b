// The firmware download against a simulated drive: what each loader page
// holds afterwards, the read-back checks, the failure codes and what is
// kept when a download fails.
#include <gtest/gtest.h>

#include "DownloadFixture.h"
#include "QVLib/Download.h"
#include "QVLib/PagePlan.h"

namespace {

class DownloadTest : public DownloadPortTest {};

TEST_F(DownloadTest, SystemFirmwareDownloadWritesEveryDieAndPassesItsReadBack) {
  auto controller = PlugPreformat();
  ASSERT_TRUE(VP_PROC_DownloadProgram(kPort, buffer_, "SN0001", 0, "WWN", "")) << Log();
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1}) {
      const auto info = Stored(*controller, ch, block, 0);
      ASSERT_FALSE(info.empty());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data())), "LDBK BLOCKS V00");
      EXPECT_EQ(info[64], 0);
      EXPECT_EQ(info[66], 1);
      const auto code = Stored(*controller, ch, block, 54);
      ASSERT_EQ(code.size(), kPageBytes);
      EXPECT_TRUE(std::equal(code.begin(), code.end(), firmware_.begin() + 0x1000));
    }
  const auto last = Stored(*controller, 2, 1, 57);
  EXPECT_TRUE(std::equal(last.begin(), last.begin() + 100, firmware_.begin() + 0x1000 + 3 * kPageBytes));
  EXPECT_EQ(last[100], 0xAA);
  EXPECT_EQ(gPortPagePlan[kPort].wCodePartFirstPage[1], 58);
  EXPECT_NE(Log().find("Search LDBK OK!!!"), std::string::npos);
  EXPECT_NE(Log().find("Check SYS FW bin OK"), std::string::npos);
}

}  // namespace
