#pragma once
// Byte layouts shared by every table page: the 16-byte signature, the
// bounded item writer, the logical loader pages and where each table page
// lies in a port's work buffer.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tables {

inline constexpr size_t kSignatureSize = 16;

// Kind codes of SetTablePageSignature.
enum class PageKind : int {
  Defect = 0,
  Early = 4,
  Remap = 8,
  VirtualRemap = 12,
  System = 16,
  Parameter = 20,  // the partial-good table
};

using TablePageSignature = std::array<uint8_t, kSignatureSize>;

const TablePageSignature& SignatureOf(PageKind kind);
const TablePageSignature& LaterBadSignature();
const TablePageSignature& OpalSignature();

// Copies the kind's signature to the start of the page; any other code
// leaves the page unchanged. False when the page is shorter than 16 bytes
// or the code names no kind.
bool SetTablePageSignature(std::span<uint8_t> page, int kindCode);
bool HasSignature(std::span<const uint8_t> page, const TablePageSignature& signature);

void PutWord(uint8_t* at, uint16_t value);
uint16_t GetWord(const uint8_t* at);
void PutWordPair(uint8_t* destination, uint16_t first, uint16_t second);

// Writes little-endian items after the signature and never past the page:
// an item that does not fit is dropped and the writer remembers it.
class PageWriter {
 public:
  explicit PageWriter(std::span<uint8_t> page, size_t start = kSignatureSize) : page_(page), pos_(start) {}
  void word(uint16_t value);
  void pair(uint16_t first, uint16_t second);
  // A 4-byte defect item: 16-bit value, then two bytes.
  void item(uint16_t value, uint8_t b2, uint8_t b3);
  bool overflowed() const { return overflow_; }
  size_t position() const { return pos_; }

 private:
  bool room(size_t bytes);
  std::span<uint8_t> page_;
  size_t pos_;
  bool overflow_ = false;
};

// Markers of the table items.
inline constexpr uint16_t kDefectDieHead = 0xA0FB;
inline constexpr uint16_t kDefectEnd = 0xD1FE;
inline constexpr uint16_t kEarlyDieHead = 0xFB00;
inline constexpr uint16_t kEarlyEnd = 0xFE00;
inline constexpr uint16_t kRemapDieHead = 0xEBA0;
inline constexpr uint16_t kRemapDPair = 0xEDE0;
inline constexpr uint16_t kRemapPlaneHead = 0xEAE0;
inline constexpr uint16_t kRemapEnd = 0xEED1;
inline constexpr uint16_t kReserveMark = 0xFFFF;
inline constexpr uint16_t kNoRemapMark = 0xEEEE;
inline constexpr uint16_t kBadSecondMark = 0xDDDD;
inline constexpr uint16_t kVirtDieHead = 0xABCD;
inline constexpr uint16_t kVirtEnd = 0xDCBA;
inline constexpr uint16_t kSystemHead = 0x5451;
inline constexpr uint16_t kSystemEnd = 0x5154;

// Partial-good pages.
inline constexpr size_t kPartialGoodPages = 4;
inline constexpr size_t kPartialGoodPerPage = 440;
size_t PartialGoodBitmapOffset(size_t records);  // 32 + 4n rounded up to 64

// Later-bad page as the tool writes it: signature, count 0, CD AB at 32.
void WriteEmptyLaterBadPage(std::span<uint8_t> page);

// Logical loader pages (production mode).
namespace LoaderPage {
inline constexpr int Info = 0;
inline constexpr int Defect = 3;        // 3-6, channel 0-3
inline constexpr int Early = 7;         // 7-10
inline constexpr int Remap = 11;        // 11-14
inline constexpr int VirtualRemap = 15; // 15-18
inline constexpr int System = 19;       // 19-22
inline constexpr int MpSetting = 23;
inline constexpr int EraseCount = 24;   // 24-25
inline constexpr int LaterBad = 26;     // 26-29
inline constexpr int Opal = 30;         // 30-45
inline constexpr int NandTable = 46;    // 46-47
inline constexpr int PartialGood = 48;  // 48-51
inline constexpr int IniText = 52;
inline constexpr int SysFwHead = 53;
}  // namespace LoaderPage

// A port's work buffer keeps logical page p (3 and up) at (p - 3) x 0x4000.
inline constexpr size_t kWorkAreaSize = 0x4000;
inline constexpr size_t kWorkBufferSize = 0xD8000;
constexpr size_t WorkBufferOffset(int logicalPage) { return size_t(logicalPage - 3) * kWorkAreaSize; }
inline constexpr size_t kWorkDefect = 0x00000;
inline constexpr size_t kWorkEarly = 0x10000;
inline constexpr size_t kWorkRemap = 0x20000;
inline constexpr size_t kWorkVirtualRemap = 0x30000;
inline constexpr size_t kWorkSystem = 0x40000;
inline constexpr size_t kWorkPartialGood = 0x50000;

// The 16-page OPAL image: 0x5A fill, signature, file size and content,
// MSID at 8,260 and 8,404, PSID at 65,492 when given. Fields that would lie
// past the image are left out; the result says whether everything fitted.
struct OpalImage {
  std::vector<uint8_t> bytes;
  bool complete = true;
};
OpalImage BuildOpalImage(uint32_t pageSize, std::span<const uint8_t> opalFile, std::string_view msid,
                         const std::string_view* psid);

}  // namespace tables
