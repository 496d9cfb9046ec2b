#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "settings/Edition.h"
#include "settings/VovListing.h"

using namespace settings;

namespace {

// Points the program folder at a scratch folder and picks an edition for one
// test, restoring both afterwards.
class VovFolder {
 public:
  explicit VovFolder(Edition edition) {
    platform::SetProgramFolder(tmp_.path());
    SetEdition(edition);
  }
  ~VovFolder() {
    SetEdition(Edition::Current);
    platform::SetProgramFolder({});
  }
  std::filesystem::path operator/(const std::string& name) const { return tmp_ / name; }

 private:
  TempFolder tmp_;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::string text;
  EXPECT_EQ(platform::ReadWholeFile(path, text), platform::ReadStatus::Ok) << path;
  return text;
}

struct GoldenCase {
  Edition edition;
  const char* golden;
};

class VovGolden : public ::testing::TestWithParam<GoldenCase> {};

}  // namespace

// The whole listing, byte for byte: order, offsets above 65,535, CR LF, the
// END line. A stale longer file from an earlier start is replaced, not appended to.
TEST_P(VovGolden, WritesTheEditionsListingOverAnOldOne) {
  VovFolder folder(GetParam().edition);
  std::ofstream(folder / "VOV.txt") << std::string(40000, 'x');

  ASSERT_TRUE(WriteVOVFile());

  EXPECT_EQ(ReadFile(folder / "VOV.txt"), ReadFile(std::string(PELTRIX_TEST_DATA) + "/record/" + GetParam().golden));
}

INSTANTIATE_TEST_SUITE_P(Editions, VovGolden,
                         ::testing::Values(GoldenCase{Edition::Current, "VOV.txt"},
                                           GoldenCase{Edition::Earlier, "VOV-earlier.txt"}),
                         [](const auto& info) { return info.param.edition == Edition::Current ? "Current" : "Earlier"; });

TEST(VovListing, AFolderThatCannotBeWrittenIsReportedNotFatal) {
  TempFolder tmp;
  platform::SetProgramFolder(tmp / "no-such-folder");
  const platform::WriteResult result = WriteVOVFile();
  platform::SetProgramFolder({});

  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("VOV.txt"), std::string::npos) << result.error;
  EXPECT_FALSE(std::filesystem::exists(tmp / "no-such-folder"));
}
