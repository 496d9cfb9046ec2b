#pragma once
// The checks of the firmware, image and table files beside the program
// (GDP.bin, SYS\, SORT\, DAT\, BIN\): each finds its files, stores their
// full paths in AP_Param, reads what the rest of the tool needs from them
// and returns the notices the window shows; none of them shows a box.
// They run on the UI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Notice.h"
#include "tables/FwBin.h"
#include "tables/ParamImages.h"

using FileCheckMessage = platform::Notice;

struct FileCheckReport {
  bool ok = true;
  platform::Notices messages;  // in the order the window shows them
  // An error box titled "Error"; the check fails.
  void Fail(std::string text);
  void Append(const FileCheckReport& other);
};

// Process-wide image buffers, 64-byte aligned: the GDP image and the two
// 4 KB LDPC tables of its rate.
inline constexpr size_t kGdpImageSize = 0x3C000;
inline constexpr size_t kGdpLdpcSize = 4096;
extern uint8_t* const pGDPCodeBuf;
extern uint8_t* const pGDPLdpc1Buf;
extern uint8_t* const pGDPLdpc2Buf;
// True once pGDPCodeBuf holds a GDP image that passed its checks; a refused
// or unreadable image clears it, and the GDP load must not send the buffer.
bool GdpImageLoaded();

// What the system firmware check learnt from the bin, and the RSA key.
extern std::array<CodePart, kMaxCodeParts> SysBinCodeMap;
extern std::array<CodeBank, kMaxCodeBanks> SysBinCodeBanks;
extern std::array<uint8_t, 256> abRsaPubKey;

// Names and versions of the firmware and image files, as the About window,
// the log dump and START show them.
struct FwVersionRecord {
  std::string sysBinName;
  std::string sortBinName;
  std::string sysVersion;
  std::string gdpVersion;  // the six characters at 772 of GDP.bin
  std::string sortVersion;
  int SVN_MajorVersion = 0;
  int IFVersion1 = 0;
  int IFVersion2 = 0;
};
extern FwVersionRecord gFwVersion;

// "a.bc.def" of a six-character GDP version text.
std::string GdpVersionDots(const std::string& version);

// GDP.bin: its version text always; with `windowReady` the image is loaded
// into pGDPCodeBuf and its parameter area filled (`loaderBlockMap`: port 0's
// map). Refused with a message when over 0x3C000 bytes or without "GDP_".
FileCheckReport CheckGDPBin(bool windowReady, std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap);

// The system firmware and SORT checks. `reloadFlashPart` applies the selected
// flash part again (the main window's ChangeGlobalParameter).
struct FirmwareCheckResult {
  FileCheckReport report;
  std::string statusPanel1;  // the system firmware name and version
  std::string statusPanel2;  // GDP.bin and its version
  std::string statusPanel3;  // the SORT firmware and its version
  std::string currentSettingRdt;
};
FirmwareCheckResult BinFileChkClick(const std::function<void()>& reloadFlashPart);

FileCheckReport CheckCmdOpBin();
FileCheckReport CheckLDPCBin();
FileCheckReport CheckOPALBin();
FileCheckReport CheckDummyBin();
FileCheckReport CheckRsaPubKeyBin();
FileCheckReport CheckCERTBin();
FileCheckReport CheckROWCBin();

// The code-block recovery's "Download Data": the 540-byte firmware DPD
// block at byte 944 of a chosen firmware bin becomes port 0's saved block.
// A file too short to hold it is refused and the saved block kept.
FileCheckReport SaveFwDpdOfBin(const std::filesystem::path& bin);

// Wear thresholds chosen from the P/E cycle value when [FwSetting]
// EnSwThrAuto is set; nothing when the interface version and cell type
// don't call for a change.
struct WearThresholds {
  bool changed = false;
  uint16_t swl = 0;
  uint16_t switchEc = 0;
};
WearThresholds AutoWearThresholds(uint32_t peCycles, int ifVersion2, uint8_t cellType, std::string_view processCode,
                                  uint16_t currentSwl, uint16_t currentSwitchEc);
