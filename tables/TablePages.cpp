/*
 * Provides the byte-level pieces of the table pages: signatures, little-endian words, the bounded
 * PageWriter and two special images. Signatures are built at compile time and looked up by the
 * numeric value of a PageKind. Writers report lack of room instead of writing past the end, while
 * PutWord and PutWordPair rely on the caller to have checked.
 */
#include "tables/TablePages.h"

#include <algorithm>
#include <cstring>

namespace tables {
namespace {

constexpr char kFamily[] = "RQ47VA0V000";  // 11 characters, then the 0 byte

// The four tag bytes are followed by 11 family characters in bytes 4 to 14; byte 15 stays 0.
constexpr TablePageSignature Tagged(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  TablePageSignature s{a, b, c, d};
  for (size_t i = 0; i < 11; ++i) s[4 + i] = uint8_t(kFamily[i]);
  return s;
}

// The array length of 17 makes the compiler reject any literal that is not exactly 16 characters;
// the closing 0 byte is not copied.
constexpr TablePageSignature Text16(const char (&text)[17]) {
  TablePageSignature s{};
  for (size_t i = 0; i < 16; ++i) s[i] = uint8_t(text[i]);
  return s;
}

constexpr TablePageSignature kDefectSig = Tagged(0xE9, 0x86, 0xAA, 0x55);
constexpr TablePageSignature kEarlySig = Tagged(0x45, 0x79, 0xAA, 0x55);
constexpr TablePageSignature kRemapSig = Tagged(0x9E, 0x68, 0x55, 0xAA);
constexpr TablePageSignature kVirtSig = Tagged(0x41, 0x56, 0xAA, 0x55);
constexpr TablePageSignature kSystemSig = Tagged('S', 'Y', 'S', 'P');
constexpr TablePageSignature kParamSig = Text16("RQ47V0X_PAR_V000");
constexpr TablePageSignature kLaterSig = Tagged(0xE8, 0xDC, 0x55, 0xAA);
constexpr TablePageSignature kOpalSig = Tagged(0xCA, 0xE5, 0xBB, 0x7A);

const TablePageSignature* SignatureByCode(int code) {
  switch (code) {
    case 0: return &kDefectSig;
    case 4: return &kEarlySig;
    case 8: return &kRemapSig;
    case 12: return &kVirtSig;
    case 16: return &kSystemSig;
    case 20: return &kParamSig;
    default: return nullptr;
  }
}

}  // namespace

// The lookup result is dereferenced unchecked, so every PageKind value passed here needs a case in
// SignatureByCode.
const TablePageSignature& SignatureOf(PageKind kind) { return *SignatureByCode(int(kind)); }
const TablePageSignature& LaterBadSignature() { return kLaterSig; }
const TablePageSignature& OpalSignature() { return kOpalSig; }

bool SetTablePageSignature(std::span<uint8_t> page, int kindCode) {
  const TablePageSignature* sig = SignatureByCode(kindCode);
  if (!sig || page.size() < kSignatureSize) return false;
  std::copy(sig->begin(), sig->end(), page.begin());
  return true;
}

bool HasSignature(std::span<const uint8_t> page, const TablePageSignature& signature) {
  return page.size() >= kSignatureSize && std::equal(signature.begin(), signature.end(), page.begin());
}

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

uint16_t GetWord(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void PutWordPair(uint8_t* destination, uint16_t first, uint16_t second) {
  PutWord(destination, first);
  PutWord(destination + 2, second);
}

// Overflow is sticky: if a pair is refused with 2 bytes left, a later word is refused too,
// although it would fit. The page therefore never has a gap in its entries.
bool PageWriter::room(size_t bytes) {
  if (overflow_ || pos_ + bytes > page_.size()) {
    overflow_ = true;
    return false;
  }
  return true;
}

void PageWriter::word(uint16_t value) {
  if (!room(2)) return;
  PutWord(&page_[pos_], value);
  pos_ += 2;
}

void PageWriter::pair(uint16_t first, uint16_t second) {
  if (!room(4)) return;
  PutWordPair(&page_[pos_], first, second);
  pos_ += 4;
}

void PageWriter::item(uint16_t value, uint8_t b2, uint8_t b3) {
  if (!room(4)) return;
  PutWord(&page_[pos_], value);
  page_[pos_ + 2] = b2;
  page_[pos_ + 3] = b3;
  pos_ += 4;
}

// Rounds the end of the record list up to a multiple of 64: 10 records end at 72, so the bitmaps
// start at 128.
size_t PartialGoodBitmapOffset(size_t records) { return (32 + 4 * records + 63) / 64 * 64; }

void WriteEmptyLaterBadPage(std::span<uint8_t> page) {
  std::fill(page.begin(), page.end(), 0);
  // A page too short for the signature and the word at 32 is only zeroed.
  if (page.size() < 34) return;
  std::copy(kLaterSig.begin(), kLaterSig.end(), page.begin());
  page[32] = 0xCD;
  page[33] = 0xAB;
}

namespace {

// Copies text into the image at offset, at most width bytes, zero-padded;
// false when the field lies past the image.
bool PutTextField(std::vector<uint8_t>& image, size_t offset, std::string_view text, size_t width) {
  if (offset + width > image.size()) return false;
  std::fill_n(image.begin() + ptrdiff_t(offset), width, 0);
  std::copy_n(text.begin(), std::min(text.size(), width), image.begin() + ptrdiff_t(offset));
  return true;
}

}  // namespace

// Builds 16 pages filled with 0x5A, then lays the signature, the file length, the file and the
// text fields over them. When something does not fit, the image is still returned, with complete
// set to false.
OpalImage BuildOpalImage(uint32_t pageSize, std::span<const uint8_t> opalFile, std::string_view msid,
                         const std::string_view* psid) {
  OpalImage out;
  out.bytes.assign(size_t(pageSize) * 16, 0x5A);
  std::vector<uint8_t>& image = out.bytes;
  if (image.size() < 20) return {image, false};
  std::copy(kOpalSig.begin(), kOpalSig.end(), image.begin());
  // The stored length is that of the whole file, even when the copy below is cut to the room left.
  uint32_t size = uint32_t(opalFile.size());
  for (int i = 0; i < 4; ++i) image[16 + size_t(i)] = uint8_t(size >> (8 * i));
  size_t room = image.size() - 20;
  if (opalFile.size() > room) out.complete = false;
  std::copy_n(opalFile.begin(), std::min(opalFile.size(), room), image.begin() + 20);
  // These fields are written after the file and so replace its bytes at both offsets.
  for (size_t at : {size_t(8260), size_t(8404)})
    if (!PutTextField(image, at, msid, 32)) out.complete = false;
  // This field ends at byte 65524, so it needs a page size of about 4096 or more. A null psid
  // leaves the bytes there as they are.
  if (psid && !PutTextField(image, 65492, *psid, 32)) out.complete = false;
  return out;
}

}  // namespace tables
