/*
 * Tests a drive by logical block address, reads its capacity and fills in the IDENTIFY image of a
 * parameter block. The read-write test writes a pattern computed from the address, then reads it
 * back and compares; a mismatch leaves a failure record at the start of the same buffer, which
 * ReadLbaTestFailRec unpacks. Capacity comes from IDENTIFY or, on a USB carrier, from READ
 * CAPACITY. The identity writers change only the caller's memory and send no command.
 */
#include "QVLib/channel/LbaAccess.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"

namespace {

// ATA drives too large for the 28-bit sector count report this value in words 60 and 61.
constexpr uint32_t kLba28Marker = 0x0FFFFFFF;
constexpr uint32_t kFlushPauseMs = 10;

uint16_t Word(const uint8_t* sector, int word) { return GetLE16(sector + 2 * word); }

void FillPattern(uint8_t* buffer, uint32_t sectors, uint32_t lba) {
  const uint32_t words = sectors * (SECTOR_SIZE / 2);
  for (uint32_t i = 0; i < words; ++i) PutLE16(buffer + 2 * i, LbaPatternWord(lba, i));
}

void WriteFailRec(uint8_t* buffer, const LbaTestFailRec& rec) {
  const uint32_t words[5] = {rec.type, rec.lba, rec.expected, rec.actual, rec.wordIndex};
  for (int w = 0; w < 5; ++w) PutLE32(buffer + 4 * w, words[w]);
}

// Clears, reads and compares; the read leaves its own record on failure.
bool ReadAndCompare(uint8_t port, uint8_t* buffer, uint32_t sectors, uint32_t lba) {
  // Clears the written pattern, so a read that succeeds without delivering data cannot pass the
  // compare.
  std::memset(buffer, 0, size_t{sectors} * SECTOR_SIZE);
  if (VC_STD_ReadDMA(port, buffer, sectors, lba) != 1) return false;
  const uint32_t words = sectors * (SECTOR_SIZE / 2);
  for (uint32_t i = 0; i < words; ++i) {
    const uint16_t expected = LbaPatternWord(lba, i);
    const uint16_t actual = GetLE16(buffer + 2 * i);
    if (actual != expected) {
      // Overwrites the first 20 bytes of the data just read, so the buffer no longer shows what
      // the drive returned there. The compare stops at the first mismatch.
      WriteFailRec(buffer, {LBA_FAIL_MISMATCH, lba, expected, actual, i});
      return false;
    }
  }
  return true;
}

// ---- the IDENTIFY image ----

class IdentifyImage {
 public:
  explicit IdentifyImage(uint8_t* image) : image_(image) {}

  void SetWord(int word, uint16_t value) { PutLE16(image_ + 2 * word, value); }
  uint16_t GetWord(int word) const { return GetLE16(image_ + 2 * word); }
  void SetBit(int word, int bit, bool on) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    SetWord(word, on ? GetWord(word) | mask : GetWord(word) & ~mask);
  }
  // Blanks `words` words, then stores up to 2 x words characters of `text`,
  // the first character of each pair in the high byte.
  void SetText(int firstWord, int words, const char* text) {
    const size_t bytes = size_t(words) * 2;
    uint8_t* at = image_ + 2 * firstWord;
    std::memset(at, ' ', bytes);
    const size_t length = text ? strnlen(text, bytes) : 0;
    // The XOR swaps each pair, as ATA strings require: "AB12" is stored as the bytes B, A, 2, 1.
    // Text beyond the field is cut, and shorter text keeps the blanks.
    for (size_t i = 0; i < length; ++i) at[i ^ 1] = static_cast<uint8_t>(text[i]);
  }

 private:
  uint8_t* image_;
};

constexpr int kSerialWord = 10, kSerialWords = 10;
constexpr int kFirmwareWord = 23, kFirmwareWords = 4;
constexpr int kModelWords = 20;
constexpr int kWwnWord = 108;
constexpr int kVendorWord = 129, kVendorWords = 31;

bool AllHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The 16 hexadecimal digits of the WWN words: as given, or N + OUI + the 9
// given digits. Empty when the text is neither.
std::string WwnDigits(const char* wwn) {
  // Looks at no more than 32 characters. A null pointer gives an empty text, which passes AllHex
  // but fails both length checks.
  const std::string text = wwn ? std::string(wwn, strnlen(wwn, 32)) : std::string();
  if (!AllHex(text)) return {};
  if (text.size() == 16) return text;
  if (text.size() != 9) return {};
  std::string oui(AP_DevSet.OUI, strnlen(AP_DevSet.OUI, 6));
  if (oui.size() != 6 || !AllHex(oui)) return {};
  // One digit, six of OUI and nine given make 16: with enWWN set, OUI "A1B2C3" and "000000123"
  // give "5A1B2C3000000123".
  return std::string(AP_INIState.enWWN ? "5" : "0") + oui + text;
}

bool StoreWwn(IdentifyImage& image, const char* wwn) {
  const std::string digits = WwnDigits(wwn);
  if (digits.empty()) {
    MptDbgPrint("Write Identify: WWN \"%s\" is not 16 or 9 hexadecimal digits, WWN words kept\n", wwn ? wwn : "");
    return false;
  }
  // Each word takes four digits, so "5A1B" becomes 0x5A1B in word 108. WwnDigits has ensured 16
  // hexadecimal digits, so std::stoul cannot throw.
  for (int w = 0; w < 4; ++w)
    image.SetWord(kWwnWord + w, static_cast<uint16_t>(std::stoul(digits.substr(4 * w, 4), nullptr, 16)));
  return true;
}

void WriteSortingIdentity(uint8_t* image, const char* serial, const char* wwn) {
  IdentifyImage id(image);
  id.SetText(kSerialWord, kSerialWords, serial);
  // Zeroes words 108 and 109 only; when the WWN is then rejected they stay zero, while words 110
  // and 111 keep their content.
  std::memset(image + 2 * kWwnWord, 0, 4);
  StoreWwn(id, wwn);
}

// The order decides which value wins. The inherited WWN replaces the given one, customized words
// replace any word set before them, and the feature bits and vendor text come last, so customizing
// cannot undo them.
void WriteProductionIdentity(uint8_t port, uint8_t* image, const char* serial, const char* wwn) {
  IdentifyImage id(image);
  id.SetText(kSerialWord, kSerialWords, serial);
  id.SetText(kFirmwareWord, kFirmwareWords, AP_DevSet.FirmwareVer);
  id.SetText(IDENTIFY_MODEL_WORD, kModelWords, AP_DevSet.ModelNum);
  StoreWwn(id, wwn);
  // Bit 8 of words 84 and 87 tells the host that the drive supports a World Wide Name.
  id.SetBit(84, 8, AP_INIState.enWWN);
  id.SetBit(87, 8, AP_INIState.enWWN);
  if (AP_INIState.bSNInherit && AP_INIState.bInheritIdentify) {
    char inherited[sizeof AP_Instance[port].sInheritWWN];
    std::memcpy(inherited, AP_Instance[port].sInheritWWN, sizeof inherited);
    // The copied field may be full without a terminator, and strlen needs one.
    inherited[sizeof inherited - 1] = '\0';
    // Any other length keeps the WWN stored above.
    if (std::strlen(inherited) == 16) StoreWwn(id, inherited);
  }
  if (AP_INIState.EnCustomizeIdentify) {
    for (int i = 0; i < static_cast<int>(IDENTIFY_WORDS); ++i) {
      uint16_t value;
      if (IdentifyWordReplacement(AP_DevSet, i, value)) id.SetWord(i, value);
    }
  }
  // Replaces the high byte and keeps the low one: 0x4041 becomes 0x2041.
  if (AP_INIState.bIDE_UDMA5) id.SetWord(93, static_cast<uint16_t>((id.GetWord(93) & 0x00FF) | 0x2000));
  if (AP_INIState.bDisableHIPM) MptDbgPrint("######### - Disable HIPM!\n");
  // Written in both directions, so a bit already in the image never outlives the setting. The same
  // holds for the bits of word 78.
  id.SetBit(76, 9, !AP_INIState.bDisableHIPM);
  if (AP_INIState.bDisableDIPM) MptDbgPrint("######### - Disable DIPM!\n");
  id.SetBit(78, 3, !AP_INIState.bDisableDIPM);
  id.SetBit(78, 8, AP_INIState.enDeviceSleep);
  if (AP_INIState.EnVendorSpecific) {
    // The extra zero byte ends the text even when the setting fills its whole array.
    char vendor[sizeof AP_INIState.VendorSpecific + 1] = {};
    std::memcpy(vendor, AP_INIState.VendorSpecific, sizeof AP_INIState.VendorSpecific);
    id.SetText(kVendorWord, kVendorWords, vendor);
  }
}

}  // namespace

LbaTestFailRec ReadLbaTestFailRec(const uint8_t* buffer) {
  return {GetLE32(buffer), GetLE32(buffer + 4), GetLE32(buffer + 8), GetLE32(buffer + 12), GetLE32(buffer + 16)};
}

// A 512-byte sector holds 256 words, so the pattern follows the absolute position: LBA 1, word 256
// and LBA 2, word 0 both give 512. A range can thus be compared with other start addresses or
// lengths than it was written with. The value is cut to 16 bits and repeats every 256 sectors.
uint16_t LbaPatternWord(uint32_t lba, uint32_t i) { return static_cast<uint16_t>(lba * 256u + i); }

bool VA_Identify(uint8_t port, void* buffer, uint32_t sectors) { return VC_STD_Identify(port, buffer, sectors) == 1; }

bool VP_Identify(uint8_t port, void* buffer, uint32_t sectors) { return VA_Identify(port, buffer, sectors); }

uint64_t CapacityFromIdentify(const uint8_t* identify) {
  const uint32_t lba28 = uint32_t{Word(identify, 60)} | uint32_t{Word(identify, 61)} << 16;
  if (lba28 != kLba28Marker) return lba28;
  // Words 100 to 102 hold the low 48 bits of the sector count, lowest word first.
  return uint64_t{Word(identify, 100)} | uint64_t{Word(identify, 101)} << 16 | uint64_t{Word(identify, 102)} << 32;
}

uint64_t VA_GetCapacityByIdentify(uint8_t port) {
  uint8_t identify[SECTOR_SIZE] = {};
  if (!VA_Identify(port, identify, 1)) return 0;
  return CapacityFromIdentify(identify);
}

uint32_t CapacityFromReadCapacity(const uint8_t* reply) {
  const uint32_t last = uint32_t{reply[0]} << 24 | uint32_t{reply[1]} << 16 | uint32_t{reply[2]} << 8 | reply[3];
  // READ CAPACITY returns the last block address, high byte first, and the count is one more: 00
  // 00 03 FF gives 1024.
  return last + 1;
}

uint32_t VA_GetCapacityByReadCap(uint8_t port) {
  uint8_t reply[SECTOR_SIZE] = {};
  if (VC_STD_ReadCapacity(port, reply, 1) != 1) return 0;
  return CapacityFromReadCapacity(reply);
}

uint64_t VA_GetCapacity(uint8_t port) {
  // The USB command path has no IDENTIFY. On both paths 0 means that the capacity could not be
  // read.
  if (OnUsbCarrier(port)) return VA_GetCapacityByReadCap(port);
  return VA_GetCapacityByIdentify(port);
}

uint64_t VP_GetCapacity(uint8_t port) { return VA_GetCapacity(port); }

// 2048 sectors of 512 bytes make one MB, rounded down: 1000215216 sectors give 488386.
uint64_t VP_GetCapacityMB(uint8_t port) { return VP_GetCapacity(port) / 2048; }

bool VA_WritePatternLBA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba) {
  if (sectors == 0) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  FillPattern(bytes, sectors, lba);
  return VC_STD_WriteDMA(port, bytes, sectors, lba) == 1;
}

bool VA_ReadCompareLBA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba) {
  if (sectors == 0) return false;
  return ReadAndCompare(port, static_cast<uint8_t*>(buffer), sectors, lba);
}

bool VA_LBARWTest(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba) {
  if (!VA_WritePatternLBA(port, buffer, sectors, lba)) return false;
  // If the flush or the pause fails, the caller finds zeros rather than pattern words that could
  // be taken for a failure record.
  std::memset(buffer, 0, size_t{sectors} * SECTOR_SIZE);
  // Makes the drive empty its write cache before the compare, so the test does not rest on data
  // still waiting there.
  if (VC_STD_FlushCache(port) != 1) return false;
  if (!PortSleepMs(port, kFlushPauseMs)) return false;
  return ReadAndCompare(port, static_cast<uint8_t*>(buffer), sectors, lba);
}

int VA_W_Zero(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba) {
  if (sectors == 0) return 0;
  // The caller's buffer supplies the zeros, so its earlier content is lost.
  std::memset(buffer, 0, size_t{sectors} * SECTOR_SIZE);
  return VC_STD_WriteDMA(port, buffer, sectors, lba) == 1 ? 1 : 0;
}

bool VA_ReadVendorSector(uint8_t port, void* buffer, uint32_t sectors, uint8_t /*lba48*/, uint8_t lbaLow) {
  return VC_SATA_ReadCmd(port, buffer, sectors, lbaLow) == 1;
}

bool VA_SysReadTable(uint8_t port, void* buffer, uint32_t sectors, uint8_t subCommand, uint8_t parameter,
                     uint32_t value) {
  return VC_SYS_ReadTable(port, subCommand, parameter, value, buffer, sectors) == 1;
}

bool VA_SysEraseAllData(uint8_t port) { return VC_SYS_EraseAllData(port) == 1; }

void VA_WriteIdentify(uint8_t port, uint8_t* parameterBlock, uint8_t write, const char* serial, const char* wwn) {
  // The port is checked because it later indexes AP_Instance.
  if (!write || !parameterBlock || port >= MAX_PORT_NUM) return;
  MptDbgPrint("Write Identify ######### - Port %d, SN = %s , WWN = %s \n", port + 1, serial ? serial : "",
              wwn ? wwn : "");
  // The tool mode selects both the image's offset in the block and the set of words written; modes
  // other than 0 and 1 leave the block as it is.
  if (AP_INIState.bToolMode == 1) WriteSortingIdentity(parameterBlock + IDENTIFY_IMAGE_OFFSET_SORT, serial, wwn);
  else if (AP_INIState.bToolMode == 0)
    WriteProductionIdentity(port, parameterBlock + IDENTIFY_IMAGE_OFFSET_RIR, serial, wwn);
}
