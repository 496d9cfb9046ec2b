/*
 * Writes the SPI flash in three ways: a complete download, a small configuration block, and a
 * ready-made image. Each erases the flash before its first write. The download writes a head, the
 * firmware in page-sized chunks and a checksum, then two LDPC tables and the pattern page at fixed
 * offsets. Its steps share one page buffer, each overwriting what the last left there, while the
 * running offset passes from head to chunks to checksum.
 */
#include "QVLib/procedures/SpiImage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "QVLib/procedures/CodePages.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/PatternPage.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FwSet.h"
#include "tables/ImageBytes.h"
#include "tables/ParamImages.h"

namespace {

constexpr char kFirmwareTag[] = "QV7R5V00-004";
constexpr char kSpiImageTag[] = "FM_SPI_TAG_V0001";
constexpr uint32_t kSector = 512;
constexpr size_t kLdpcBytes = 4096;

// The length is what goes into the flash in bytes, while sectors is the size of the transfer: the
// 4-byte checksum still travels as one whole sector.
bool WriteSpi(uint8_t port, uint32_t offset, uint32_t length, uint8_t* data, uint32_t sectors) {
  return VC_GDP_WriteSPI(port, offset, length, data, sectors) == 1;
}

void LogSpiMark(const uint8_t* b) {
  for (int half = 0; half < 2; ++half, b += 16)
    MptDbgPrint("SPI Mark  %08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                half * 16, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
}

// The first chunk of the sorting firmware takes the die map and its
// parameter area; the area reaches past a chunk into the rest of the page
// buffer, of which only the chunk is written.
bool ChangeSpiChunk(uint8_t port, std::span<uint8_t> buffer, uint32_t index) {
  // The chunk is recognised by its content, not by its index; firmware without this mark skips the
  // die map and the parameter area.
  if (std::memcmp(buffer.data() + 768, "RDT_S", 5) == 0) {
    std::memcpy(buffer.data() + 832, AP_INIState.bBank_Ch_Remap, 32);
    const std::span<const uint8_t, kLoaderBlockMapSize> map(AP_Instance[port].LdrBlkStatus, kLoaderBlockMapSize);
    if (!Write_RDT_FW_DPD_Param(map, buffer)) return false;
  }
  return ChangeSortingParameterChunk(port, buffer.first(LoaderPageBytes()), index);
}

// Head, chunks and checksum of one firmware file from `o` on.
bool WriteSpiFirmware(uint8_t port, std::span<uint8_t> buffer, uint32_t& o, size_t fileIndex) {
  // On success the offset is left at the checksum, not past it, because the last four bytes are
  // not added.
  const auto path = CodeFilePath(static_cast<int>(fileIndex));
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    MptDbgPrint("open bin file '%s' fail\n", path.string().c_str());
    return false;
  }
  const uint64_t size = GetFileLength(path);
  const uint32_t pageBytes = LoaderPageBytes();
  const uint32_t chunks = PagesFor(size, pageBytes);
  const uint32_t kb = AP_Bins.sizeKB[fileIndex];
  MptDbgPrint("KB  %x(16),%d(10),Byte  %x(16),%d(10)   CodePageNum=%d, dwFileSizeByte %d(%x)\n", kb, kb,
              static_cast<unsigned>(size), static_cast<int>(size), chunks, static_cast<int>(size + 4),
              static_cast<unsigned>(size + 4));
  // The LDPC tables go to fixed offsets later in the download, so a longer file would have its
  // tail overwritten by them.
  if (size > kMaxSpiFirmwareBytes) {
    MptDbgPrint("######### - The firmware (%llu bytes) would reach the SPI LDPC tables\n",
                static_cast<unsigned long long>(size));
    return false;
  }
  const auto head = BuildSpiImageHead(static_cast<uint32_t>(size));
  std::memcpy(buffer.data(), head.data(), head.size());
  if (!WriteSpi(port, o, kSpiHeadBytes, buffer.data(), 1)) {
    MptDbgPrint("######### - Error - write SPI Mark!\n");
    return false;
  }
  DumpRawFile("SPI_Lenth.raw", buffer.data(), kSpiHeadBytes);
  o += kSpiHeadBytes;
  uint32_t sum = 0;
  for (uint32_t c = 0; c < chunks; ++c) {
    // The last chunk is usually shorter than a page; the fill keeps bytes of the previous chunk
    // out of the transfer and the raw dump.
    std::memset(buffer.data(), 0xFF, pageBytes);
    file.read(reinterpret_cast<char*>(buffer.data()), pageBytes);
    const uint32_t got = static_cast<uint32_t>(file.gcount());
    MptDbgPrint("ReadCnt=%d, SpiDstAddrOffset=%d, CodePageNum=%d,   \n", got, o, chunks - c);
    // The changes must come before the sum, which has to cover the bytes that are really written.
    if (!ChangeSpiChunk(port, buffer, c)) return false;
    sum = AddSpiWords(sum, buffer.first(got));
    // Negated once, after the last chunk, so that the words and the checksum add up to 0 modulo
    // 2^32: a sum of 0x10 is stored as 0xFFFFFFF0.
    if (c + 1 == chunks) {
      sum = 0u - sum;
      MptDbgPrint(" checksum =%x \n", sum);
    }
    if (!WriteSpi(port, o, got, buffer.data(), pageBytes / kSector)) {
      MptDbgPrint("######### - Error - write SPI!\n");
      return false;
    }
    o += got;
    char name[24];
    std::snprintf(name, sizeof name, "SPI_%d.raw", static_cast<int>(chunks - c - 1));
    DumpRawFile(name, buffer.data(), pageBytes);
  }
  if (chunks == 0) sum = 0;
  // The buffer still holds the last chunk; its first four bytes can be reused because that chunk
  // has been written.
  image_bytes::PutU32(buffer, 0, sum);
  MptDbgPrint("CheckSum SpiDstAddrOffset = %x[%x %x %x %x] \n", o, buffer[0], buffer[1], buffer[2], buffer[3]);
  if (!WriteSpi(port, o, 4, buffer.data(), 1)) {
    MptDbgPrint("######### - Error - write SPI CheckSum!\n");
    return false;
  }
  return true;
}

bool WriteSpiLdpc(uint8_t port, std::span<uint8_t> buffer, int which, uint32_t offset) {
  // The buffer must hold at least 8 KB for this clear, although the table takes only the first
  // 4,096 bytes, sent as 8 sectors.
  std::memset(buffer.data(), 0, 8 * 1024);
  if (!ReadFilePrefix(RdtLdpcFile(which), buffer.data(), kLdpcBytes)) {
    MptDbgPrint(which == 0 ? "Read AP_INIState.GDPLDPCFile1 fail \n" : "Read AP_INIState.GDPLDPCFile2 fail \n");
    return false;
  }
  MptDbgPrint(which == 0 ? "Write LDPC table1 Offset =%x \n" : "Write LDPC table2 Offset =%x \n", offset);
  if (WriteSpi(port, offset, kLdpcBytes, buffer.data(), kLdpcBytes / kSector)) return true;
  MptDbgPrint("######### - Error - write SPI CheckSum!\n");
  return false;
}

}  // namespace

// The tag takes bytes 0-11 without its terminator, the eight words bytes 12-27, and the checksum
// byte 63; the bytes between stay zero.
std::array<uint8_t, 64> BuildSpiConfigBlock() {
  std::array<uint8_t, 64> block{};
  std::memcpy(block.data(), kFirmwareTag, 12);
  const uint16_t words[8] = {16, 1, 32, 1, 96, 2, 128, 0x8000};
  for (int i = 0; i < 8; ++i) image_bytes::PutU16(block, 12 + 2 * i, words[i]);
  uint32_t sum = 0;
  for (size_t i = 0; i < 63; ++i) sum += block[i];
  // Makes all 64 bytes add up to 0 modulo 256. The tag's bytes sum to 732 and the words' bytes to
  // 404; 1,136 leaves 112, so the byte is 144. A remainder of 0 would give 256, which the cast
  // turns into 0.
  block[63] = static_cast<uint8_t>(256 - sum % 256);
  return block;
}

std::array<uint8_t, kSpiHeadBytes> BuildSpiImageHead(uint32_t fileBytes) {
  std::array<uint8_t, kSpiHeadBytes> head;
  head.fill(0xFF);
  std::memcpy(head.data(), kSpiImageTag, 16);
  // The stored length includes the checksum that follows the firmware: a 1,000-byte file is
  // recorded as 1,004.
  image_bytes::PutU32(head, 16, fileBytes + 4);
  return head;
}

// Takes the sum so far and returns the new one, so chunks can be chained as long as all but the
// last are a multiple of 4 bytes. One to three bytes left at the end are not counted: 10 bytes add
// two words.
uint32_t AddSpiWords(uint32_t sum, std::span<const uint8_t> bytes) {
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) sum += image_bytes::GetU32(bytes, at);
  return sum;
}

bool VP_GDP_EraseSPI(uint8_t port) {
  uint8_t status = 0;
  // The program going through is not enough; the drive must also report the erased status.
  return VA_GDP_ExecProg(port, GDP_PROG_ERASE_SPI, 0, &status, 0) && status == GDP_STATUS_SPI_ERASED;
}

// Does not erase, so the target area must already be blank when this is called.
bool VP_WritePatternPageToSPI(uint8_t port, const char* serial, std::span<uint8_t> buffer, uint32_t offset) {
  const uint32_t pageBytes = LoaderPageBytes();
  if (!BuildPatternPage(port, serial, buffer)) return false;
  if (WriteSpi(port, offset, pageBytes, buffer.data(), pageBytes / kSector)) return true;
  MptDbgPrint("######### - Error - write SPI CheckSum!\n");
  return false;
}

bool VP_DownloadCodeToSPI(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* /*wwn*/) {
  // Tested before the erase, so a short buffer leaves the flash untouched.
  if (buffer.size() < kLoaderPageBuffer) return false;
  MptDbgPrint("#########VP DownloadCodeToSPI - VP GDP_EraseSPI!\n");
  if (!VP_GDP_EraseSPI(port)) {
    MptDbgPrint("######### - Error - Erase SPI!\n");
    return false;
  }
  // A wait that returns false ends the download here, with the flash erased and nothing written
  // yet.
  if (!PortSleepMs(port, 200)) return false;
  MptDbgPrint("#########VP DownloadCodeToSPI - VC GDP_ReadSPI!\n");
  // Only the success of this read matters; the 16 bytes are not looked at.
  if (VC_GDP_ReadSPI(port, 0, 16, buffer.data(), 1) != 1) {
    MptDbgPrint("######### - Error - Read SPI!\n");
    return false;
  }
  // One image fits the SPI flash: a second file would start over the pattern page.
  if (AP_Bins.ucNum != 1) {
    MptDbgPrint("######### - The SPI image takes one firmware file, not %d\n", AP_Bins.ucNum);
    return false;
  }
  uint32_t o = 0;
  if (!WriteSpiFirmware(port, buffer, o, 0)) return false;
  // Read back for the log alone; the bytes are not compared with what was written.
  if (VC_GDP_ReadSPI(port, kSpiMarkOffset, 32, buffer.data(), 1) != 1) {
    MptDbgPrint("######### - Error - Read SPI!\n");
    return false;
  }
  LogSpiMark(buffer.data());
  // The second table is written only if the first went through.
  if (!WriteSpiLdpc(port, buffer, 0, kSpiLdpc1Offset) || !WriteSpiLdpc(port, buffer, 1, kSpiLdpc2Offset)) return false;
  MptDbgPrint("Write PatternPage Offset =%x \n", kSpiPatternOffset);
  return VP_WritePatternPageToSPI(port, serial, buffer, kSpiPatternOffset);
}

uint8_t EnableSpi(uint8_t port) {
  MptDbgPrint("######### - Enable SPI\n");
  if (!VP_GDP_EraseSPI(port)) {
    MptDbgPrint("######### - Error - Erase SPI!\n");
    return SPI_FAIL_ERASE;
  }
  uint8_t sector[kSector];
  std::memset(sector, 0, sizeof sector);
  const auto block = BuildSpiConfigBlock();
  std::memcpy(sector, block.data(), block.size());
  if (!WriteSpi(port, 0, static_cast<uint32_t>(block.size()), sector, 1)) {
    MptDbgPrint("######### - Error - Write SPI!\n");
    return SPI_FAIL_WRITE;
  }
  // Clears the configuration block out of the sector, so that the transfer for this single byte
  // carries nothing else.
  std::memset(sector, 0, sizeof sector);
  sector[0] = AP_FwSet.bSPI_IPC_Config;
  if (!WriteSpi(port, kSpiIpcOffset, 1, sector, 1)) {
    MptDbgPrint("######### - Error - Write SPI SPI_IPC_CONFIG!\n");
    return SPI_FAIL_WRITE;
  }
  return 0;
}

// Returns 0 on success and otherwise the code of the step that failed. Bytes go out as given, with
// no head or checksum added.
uint8_t ProgramSpiImage(uint8_t port, std::span<const uint8_t> bytes) {
  const uint32_t sectors = PagesFor(bytes.size(), kSector);
  MptDbgPrint("######### - RemainPage is %d\n", sectors);
  uint8_t sector[kSector];
  // A zero-length read sent before the erase: a flash that does not answer is reported as a read
  // failure and keeps its contents.
  if (VC_GDP_ReadSPI(port, 0, 0, sector, 1) != 1) {
    MptDbgPrint("######### - Error - Read SPI!\n");
    return SPI_FAIL_READ;
  }
  if (!VP_GDP_EraseSPI(port)) {
    MptDbgPrint("######### - Error - Erase SPI!\n");
    return SPI_FAIL_ERASE;
  }
  uint32_t o = 0;
  for (uint32_t i = 0; i < sectors; ++i) {
    // The last sector may be partial: a 1,000-byte image has 488 bytes left for its second one.
    // Only those are written, and the rest of the transfer is 0xFF.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kSector, bytes.size() - o));
    std::memset(sector, 0xFF, sizeof sector);
    std::memcpy(sector, bytes.data() + o, n);
    if (!WriteSpi(port, o, n, sector, 1)) return SPI_FAIL_WRITE;
    MptDbgPrint("######### - SpiDstAddrOffset is 0x%04X, ReadCnt is %d\n", o, n);
    o += n;
  }
  // An interrupted wait is reported as a write failure even though every sector was written.
  return PortSleepMs(port, 1000) ? 0 : SPI_FAIL_WRITE;
}
