#pragma once
// The run-time file record: full paths of the firmware, image and table
// files that the file checks found beside the program. The checks fill it
// on the UI thread before a run; the loads and downloads read it.
#include <filesystem>

struct AP_Param_t {
  std::filesystem::path sGDPBin;
  std::filesystem::path sSysBin;
  std::filesystem::path sFwBin;      // the firmware to download
  std::filesystem::path sFwBinCopy;
  std::filesystem::path sTestBin;    // the test or sorting image loaded into controller RAM
  std::filesystem::path sOPALBin;
  std::filesystem::path sROWCBin;
  std::filesystem::path sLDPCBin1;
  std::filesystem::path sLDPCBin2;
  std::filesystem::path sDefaultCmdBin;
  std::filesystem::path sDefaultOpBin;
  std::filesystem::path sBestCmdBin;
  std::filesystem::path sBestOpBin;
  std::filesystem::path sSDRCmdTALBin;
  std::filesystem::path sDDRCmdTALBin;
  std::filesystem::path sOpTALBin;
  std::filesystem::path NandMENSDR;
  std::filesystem::path NandMENDDR;
  std::filesystem::path sDummyBin;
  std::filesystem::path sPubKeyBin;
  std::filesystem::path sCertBin;
  // The earlier edition's last read-retry table file (written under the
  // settings-record lock; at most 259 characters).
  char ExRetrytable[260] = {};
};

extern AP_Param_t AP_Param;
