/*
 * Tests the building of the FW DPD block that goes into a firmware image, the two function words
 * in it, and the dumps written from it. The block tests start from BaseInput, change a few
 * settings, and build over a block filled with a marker byte. A byte that still holds the marker
 * was left to the image, so a field written as zero can be told from one not written. Packing and
 * decoding of the function words are tested apart and then together, since decoding does not bring
 * back every packed flag.
 */
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "TempFolder.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "tables/FwDpd.h"
#include "tables/ImageBytes.h"

using namespace image_bytes;

namespace {

constexpr uint8_t kImageByte = 0x5A;  // what the firmware image holds before the fill

FwDpdInput BaseInput() {
  FwDpdInput in;
  in.flash.bDiePerCE = 2;
  in.flash.bLDPCMode = 1;
  in.flash.wRsvdRate = 7;
  in.flash.wCEExtendBlock = 12;
  in.flash.dwEndurance = 3000;
  in.settings.bLunNumCount = 1;
  for (size_t i = 0; i < 64; ++i) {
    // Every entry holds a value that gives away its index, so a result of 101 or 1001 shows that
    // entry 1 was read.
    in.settings.bDiePageRaid[i] = static_cast<uint8_t>(100 + i);
    in.settings.wPerformance_set_Value[i] = static_cast<uint16_t>(1000 + i);
  }
  in.port.wTotalGoodBU = 1000;
  in.port.wHSPD_BLK_Qnty_Count = 44;
  in.port.sDriveSN = "SN0001";
  in.mp.MPFwBankSet = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  in.mp.MPFwChannelSet = {0, 1, 2, 3};
  return in;
}

std::array<uint8_t, kFwDpdSize> Build(const FwDpdInput& in) {
  std::array<uint8_t, kFwDpdSize> block;
  block.fill(kImageByte);
  CapturedLog quiet;
  EXPECT_TRUE(BuildFwDpdBlock(in, block).ok);
  return block;
}

TEST(FwDpd, KeptFieldsKeepTheImageBytes) {
  const auto b = Build(BaseInput());
  for (size_t i : {60u, 91u, 132u, 135u, 192u, 195u, 409u, 411u, 489u, 495u, 498u, 539u})
    EXPECT_EQ(b[i], kImageByte) << "offset " << i;
  EXPECT_EQ(b[7], 1);
  EXPECT_EQ(GetU32(b, 136), 0u);
  EXPECT_EQ(GetU16(b, 92), 7);
  EXPECT_EQ(GetU16(b, 100), 12);
  EXPECT_EQ(GetU16(b, 112), 72);  // LDPC rate 2 threshold
  EXPECT_EQ(GetU16(b, 116), 44);
  EXPECT_EQ(GetU32(b, 128), 3000u);
  // Good blocks less the fixed ratio less the firmware blocks; BaseInput sets neither of the last
  // two, so their defaults 0 and 21 apply.
  EXPECT_EQ(GetU16(b, 126), 1000 - 0 - 21);
}

TEST(FwDpd, ValueRules) {
  struct Case {
    const char* what;
    void (*set)(FwDpdInput&);
    size_t offset;
    int width;  // 0: the byte must keep the image's value
    uint32_t value;
  };
  // Many rows sit on the edge of a rule. VDNUM changes its values between 16 and 17 and writes
  // nothing at 65. The LUN count picks table entry count - 1, held within 0 to 63: 2 reads 101, 0
  // reads 100, 200 reads 163. It also divides VDNUM in whole numbers, with 0 taken as 1: 32 by 2
  // gives 16, 32 by 0 stays 32, 250 by 200 gives 1. A normal quantity of 100 - 60 - 40 = 0 is
  // still accepted.
  const Case cases[] = {
      {"IdleFlushTime 255", [](FwDpdInput& in) { in.settings.IdleFlushTime = 255; }, 0, 1, 255},
      {"IdleFlushTime 256", [](FwDpdInput& in) { in.settings.IdleFlushTime = 256; }, 0, 0, 0},
      {"IdleFlushTime default", [](FwDpdInput&) {}, 0, 0, 0},
      {"HSPDCapacity 20", [](FwDpdInput& in) { in.settings.wHSPDCapacity = 20; }, 114, 2, 19},
      {"HSPDCapacity 40", [](FwDpdInput& in) { in.settings.wHSPDCapacity = 40; }, 114, 2, 37},
      {"DCO 15", [](FwDpdInput& in) { in.settings.wDCO_SYS = 15; }, 420, 2, 14},
      {"VDNUM 8", [](FwDpdInput& in) { in.settings.bVDNUM = 8; }, 396, 4, 3650},
      {"VDNUM 16", [](FwDpdInput& in) { in.settings.bVDNUM = 16; }, 396, 4, 3900},
      {"VDNUM 16", [](FwDpdInput& in) { in.settings.bVDNUM = 16; }, 400, 4, 8000},
      {"VDNUM 17", [](FwDpdInput& in) { in.settings.bVDNUM = 17; }, 396, 4, 4000},
      {"VDNUM 17", [](FwDpdInput& in) { in.settings.bVDNUM = 17; }, 400, 4, 12500},
      {"VDNUM 64", [](FwDpdInput& in) { in.settings.bVDNUM = 64; }, 400, 4, 12500},
      {"VDNUM 65", [](FwDpdInput& in) { in.settings.bVDNUM = 65; }, 396, 0, 0},
      {"VDNUM 65", [](FwDpdInput& in) { in.settings.bVDNUM = 65; }, 403, 0, 0},
      {"LDPC mode 5", [](FwDpdInput& in) { in.flash.bLDPCMode = 5; }, 112, 0, 0},
      {"LDPC mode 3", [](FwDpdInput& in) { in.flash.bLDPCMode = 3; }, 112, 2, 36},
      {"LUN 2 raid", [](FwDpdInput& in) { in.settings.bLunNumCount = 2; }, 6, 1, 101},
      {"LUN 2 perf", [](FwDpdInput& in) { in.settings.bLunNumCount = 2; }, 422, 2, 1001},
      {"LUN 2 VD", [](FwDpdInput& in) { in.settings.bLunNumCount = 2; in.settings.bVDNUM = 32; }, 12, 1, 16},
      {"LUN 0 raid", [](FwDpdInput& in) { in.settings.bLunNumCount = 0; }, 6, 1, 100},
      {"LUN 0 perf", [](FwDpdInput& in) { in.settings.bLunNumCount = 0; }, 422, 2, 1000},
      {"LUN 0 VD", [](FwDpdInput& in) { in.settings.bLunNumCount = 0; in.settings.bVDNUM = 32; }, 12, 1, 32},
      {"LUN 0 count", [](FwDpdInput& in) { in.settings.bLunNumCount = 0; }, 11, 1, 0},
      {"LUN 200 raid", [](FwDpdInput& in) { in.settings.bLunNumCount = 200; }, 6, 1, 163},
      {"LUN 200 VD", [](FwDpdInput& in) { in.settings.bLunNumCount = 200; in.settings.bVDNUM = 250; }, 12, 1, 1},
      {"thermal base", [](FwDpdInput& in) { in.settings.bInternalThermal = -5; }, 390, 1, 0xFB},
      {"DRAM profile", [](FwDpdInput& in) { in.settings.bDramProfile = 9; }, 392, 4, 9},
      {"normal quantity", [](FwDpdInput& in) { in.port.wTotalGoodBU = 100; in.settings.wHSPDCFixRation = 60; in.settings.wFW_BLKQnty = 40; }, 126, 2, 0},
  };
  for (const Case& c : cases) {
    FwDpdInput in = BaseInput();
    c.set(in);
    const auto b = Build(in);
    const uint32_t got = c.width == 4 ? GetU32(b, c.offset) : c.width == 2 ? GetU16(b, c.offset) : b[c.offset];
    // The width 0 rows at 396 and 403 sample the first and last byte of the two 4-byte fields that
    // VDNUM sets.
    EXPECT_EQ(got, c.width == 0 ? kImageByte : c.value) << c.what << " at " << c.offset;
  }
}

TEST(FwDpd, SataSignalSetByConnector) {
  // A code or step of -1 means the byte must stay as the image had it. The custom set replaces
  // step and signals but not the code: connector 1 gives 7 with or without it, and connector 3
  // gives none.
  struct Case { uint8_t connector, custom; int code, step; uint32_t g1e, g3e; } cases[] = {
      {0, 0, 3, 0, 0, 0xF000},  {1, 0, 7, 0, 0, 0xF000}, {2, 0, 6, 0, 0, 0xF000},
      {3, 0, -1, -1, 0, 0},  // nothing written
      {3, 1, -1, 9, 0x111, 0x333},  // the custom set, connector code kept
      {1, 1, 7, 9, 0x111, 0x333},
  };
  for (const auto& c : cases) {
    FwDpdInput in = BaseInput();
    in.settings.bConnectorType = c.connector;
    in.settings.bSATAPara_Customer = c.custom;
    in.settings.bEQ_Step = 9;
    // The six words land at 164, 168 and so on up to 184. The second equals what the fixed sets
    // hold at 168, so one check there serves both kinds of row.
    in.settings.gSignal = {0x111, 0x536006, 0x222, 0x536006, 0x333, 0x536006};
    const auto b = Build(in);
    const std::string what = "connector " + std::to_string(c.connector) + " custom " + std::to_string(c.custom);
    EXPECT_EQ(b[488], c.code < 0 ? kImageByte : c.code) << what;
    EXPECT_EQ(b[408], c.step < 0 ? kImageByte : c.step) << what;
    if (c.step < 0) {
      for (size_t i = 164; i < 188; ++i) EXPECT_EQ(b[i], kImageByte) << what;
    } else {
      EXPECT_EQ(GetU32(b, 164), c.g1e) << what;
      EXPECT_EQ(GetU32(b, 168), 0x536006u) << what;
      EXPECT_EQ(GetU32(b, 180), c.g3e) << what;
    }
  }
}

TEST(FwDpd, RefusesANegativeNormalBlockQuantity) {
  FwDpdInput in = BaseInput();
  // 30 - 10 - 21 = -1, just below the smallest accepted result. The field at 126 is 16 bits wide,
  // where -1 would read back as 65535.
  in.port.wTotalGoodBU = 30;
  in.settings.wHSPDCFixRation = 10;
  in.settings.wFW_BLKQnty = 21;
  std::array<uint8_t, kFwDpdSize> block;
  block.fill(kImageByte);
  const FwDpdResult r = BuildFwDpdBlock(in, block);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("TotalGoodBU 30 - HSPDCFixRation 10 - FWblkQnty 21"), std::string::npos) << r.message;
  // A refusal must leave the whole block as it was, so the caller never gets a half-filled one.
  for (uint8_t v : block) ASSERT_EQ(v, kImageByte);
}

std::array<uint8_t, kFuncEnableCount> Flags(std::initializer_list<size_t> set) {
  std::array<uint8_t, kFuncEnableCount> flags{};
  for (size_t e : set) flags[e] = 1;
  return flags;
}

TEST(FwDpd, FunctionWordPacking) {
  // In the first word flags 0, 15, 17 and 30 take the bit of their own number. In the second, 31
  // and 42 take bits 0 and 11, 43 and 44 go crosswise to 13 and 12, 46 to 48 take 14 to 16, 45
  // takes 17, and 49 to 51 take 18 to 20. With earlier set, bits 17 to 21 of the second word stay
  // clear.
  struct Case { std::initializer_list<size_t> flags; bool earlier; uint32_t w0, w1; } cases[] = {
      {{0, 15, 17, 30}, false, 0x40028001, 0},
      {{16}, false, 0, 0},                        // EnVD never packed
      {{52}, false, 0x80000000, 1u << 21},         // C7 display in both words
      {{52}, true, 0x80000000, 0},
      {{31, 42}, false, 0, 0x801},
      {{43}, false, 0, 1u << 13},
      {{44}, false, 0, 1u << 12},
      {{45}, false, 0, 1u << 17},
      {{46, 47, 48}, false, 0, 0x1C000},
      {{49, 50, 51}, false, 0, 0x1C0000},
      {{45, 49, 50, 51, 48}, true, 0, 1u << 16},
  };
  for (const auto& c : cases) {
    const FunctionWords w = PackFunctionWords(Flags(c.flags), c.earlier);
    EXPECT_EQ(w.dwfunction_0, c.w0);
    EXPECT_EQ(w.dwfunction_1, c.w1);
  }
}

TEST(FwDpd, FunctionWordDecoding) {
  std::array<uint8_t, kFuncEnableCount> flags;
  // Decoding writes only 0 or 1, so a flag still at 7 was skipped.
  flags.fill(7);
  DecodeFunctionWords({0x80000001, 0}, flags);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[52], 1);
  for (size_t e = 1; e <= 30; ++e) {
    if (e == 16) continue;
    EXPECT_EQ(flags[e], 0) << e;
  }
  EXPECT_EQ(flags[16], 7);
  for (size_t e : {45, 49, 50, 51}) EXPECT_EQ(flags[e], 7) << e;  // bits 17-20 only go out
  // The array is reused, so flag 52 has to go from 1 back to 0 although bit 21 of the second word
  // is set.
  DecodeFunctionWords({0, 0xFFFFFFFF}, flags);
  for (size_t e = 31; e <= 44; ++e) EXPECT_EQ(flags[e], 1) << e;
  for (size_t e = 46; e <= 48; ++e) EXPECT_EQ(flags[e], 1) << e;
  EXPECT_EQ(flags[52], 0);  // from the first word's bit 31 only
}

TEST(FwDpd, PackThenDecodeKeepsEveryDecodedFlag) {
  for (size_t e = 0; e < kFuncEnableCount; ++e) {
    std::array<uint8_t, kFuncEnableCount> back{};
    // The array starts at zero, so a flag that is packed but not decoded, such as 45, ends as 0
    // just like 16, which is not packed at all.
    DecodeFunctionWords(PackFunctionWords(Flags({e}), false), back);
    const bool decoded = e != 16 && e != 45 && e != 49 && e != 50 && e != 51;
    EXPECT_EQ(back[e], decoded ? 1 : 0) << e;
  }
}

TEST(FwDpd, DumpsGoBesideTheProgram) {
  TempFolder folder;
  platform::SetProgramFolder(folder.path());
  platform::SetLocalTimeSource([] {
    platform::LocalTime t;
    t.month = 3;
    t.day = 4;
    t.hour = 5;
    t.minute = 6;
    return t;
  });
  FwDpdInput in = BaseInput();
  // The slashes become underscores in the dump's name; left in, they would be taken as folder
  // separators.
  in.port.sDriveSN = "A/../B";
  in.settings.funcEnable = Flags({0, 52});
  const auto block = Build(in);

  // Index 2 appears as 3 in both file names, and the raw dump does not depend on the log folder.
  WriteFwDpdDumps(2, block, in);  // no log folder yet: the text dump is skipped
  EXPECT_EQ(ReadBytes(folder / "DPD_D_03.raw"), std::vector<uint8_t>(block.begin(), block.end()));
  std::filesystem::create_directories(folder / "log");
  WriteFwDpdDumps(2, block, in);
  const auto textPath = folder / "log" / "FWDPD_3_A_.._B_03040506.ms0";
  ASSERT_TRUE(std::filesystem::exists(textPath));
  const auto bytes = ReadBytes(textPath);
  const std::string text(bytes.begin(), bytes.end());
  // The text shows the finished block, not the settings: 90 is the marker 0x5A in a field left
  // alone, and 979 is 1000 - 21. Function words are in hex, where flag 52 gives the 8 of 80000001
  // and the whole of 200000.
  for (const char* line : {"bIdleFlushTime 90\r\n", "bEnCodeBlkSlcMode 1\r\n", "Bank_rmp[1] 1\r\n",
                           "Ch_rmp[3] 3\r\n", "ldrblk[31] 0\r\n", "wNormal_BLK_Qnty 979\r\n",
                           "dwfunction_0 80000001\r\n", "dwfunction_1 200000\r\n", "bThermalDegreeBase 30\r\n",
                           "TIMING_SETTING_AFTER_SETFEATURE_0000\r\n", "fIDEMACapacity  0.0\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.substr(text.size() - 15), "wLogBlkUnit 0\r\n");
  // Time source and program folder are process-wide, so they are cleared for the tests that run
  // next.
  platform::SetLocalTimeSource({});
  platform::SetProgramFolder({});
}

}  // namespace
