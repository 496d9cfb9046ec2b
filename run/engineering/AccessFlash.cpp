/*
 * Carries out flash operations on a drive and prepares their inputs and results: it parses typed
 * numbers, checks die addresses, reads, writes and erases pages, and formats hex grids and result
 * lines. The page operations share one buffer layout, with a channel's page at channel times page
 * size, from which SlotOf cuts it out. The page size comes from PageSectors() at each use, so the
 * part must be selected beforehand. RunSweep starts the pattern test and polls until
 * ClassifySweepPoll or a limit ends it; SweepResultLines decodes the 512-byte result.
 */
#include "run/engineering/AccessFlash.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorEncoders.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/LogFile.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"

namespace {

constexpr size_t kReadBufferBytes = 65536;
constexpr size_t kWriteBufferBytes = 131072;
constexpr size_t kEraseBufferBytes = 245760;
constexpr size_t kDumpBytes = 65536;
constexpr size_t kSlcCodeRateFill = 16 * 512;
// Eight sectors of 512 bytes fill exactly the kRamViewBytes (4,096) that ReadControllerRam
// allocates, so the two must change together.
constexpr uint32_t kRamSectors = 8;

size_t PageBytes() { return size_t{PageSectors()} * 512; }

// A buffer with room for the slot of `channel` (the page commands place a
// channel's page at channel x page size), never smaller than `least`.
std::vector<uint8_t> SlotBuffer(uint8_t channel, size_t least) {
  // Channel 3 with 32 sectors needs (3 + 1) x 16,384 = 65,536 bytes, just kReadBufferBytes; with
  // 36 sectors it needs 73,728 and the buffer grows.
  return std::vector<uint8_t>(std::max(least, (size_t{channel} + 1) * PageBytes()), 0);
}

std::vector<uint8_t> SlotOf(const std::vector<uint8_t>& buffer, uint8_t channel) {
  const size_t at = size_t{channel} * PageBytes();
  return {buffer.begin() + static_cast<ptrdiff_t>(at), buffer.begin() + static_cast<ptrdiff_t>(at + PageBytes())};
}

// A failed dump is only logged and does not change the outcome of the read. The name holds channel
// and bank but not block or page, so a later read of the same die goes to the same path.
void DumpReadPage(uint8_t channel, uint8_t bank, const std::vector<uint8_t>& page) {
  if (DumpDebugFile.load() == 0) return;
  std::vector<uint8_t> bytes(std::max(kDumpBytes, page.size()), 0);
  std::copy(page.begin(), page.end(), bytes.begin());
  const std::filesystem::path folder = platform::ProgramFolder() / "log";
  if (const platform::MadeFolder made = platform::MakeWriteFolder(folder, true); !made.Ok()) {
    MptDbgPrint("######### - %s\n", made.Told("Cannot create ", folder).c_str());
    return;
  }
  const auto path = folder / FormatText("Readtest_CH%02x_BK%02x", channel, bank);
  if (const platform::WriteResult written = platform::WriteLogFileAtomically(path, bytes); !written)
    MptDbgPrint("######### - %s\n", written.error.c_str());
}

uint32_t Word(const std::array<uint8_t, 512>& bytes, size_t word) {
  const size_t at = word * 4;
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// `line` is a fixed number that tells two endings apart in the log (870 for a missing mark, 880
// for too many failures), not a line of this source.
void LogSweepStop(int line, int result) {
  MptDbgPrint("FileName = %s, Function = %s, Line = %d, nRet = %d\r\n", "AccessFlash",
              "TAccessFlashForm::Sweep_start_BtnClick", line, result);
}

}  // namespace

// ---- hex grids ----

std::vector<HexGridRow> InitialHexGrid(bool eightDigitOffsets) {
  // Column 0 holds the offset, 1 to 16 the hex cells and 18 to 33 the characters; column 17 stays
  // empty. For j = 10 the headers are "A" in column 11 and "10" in column 28.
  std::vector<HexGridRow> grid(kHexGridRows);
  for (int j = 0; j < 16; ++j) {
    grid[0][j + 1] = FormatText("%X", j);
    grid[0][j + kHexGridCharColumn] = FormatText("%i", j);
  }
  for (int r = 1; r < kHexGridRows; ++r)
    grid[r][0] = FormatText(eightDigitOffsets ? "0x%08X" : "0x%06X", (r - 1) * 16);
  return grid;
}

std::vector<HexGridRow> HexDumpGrid(const uint8_t* data, size_t length) {
  // 4,096 bytes give 256 data rows; bytes after the last full 16 get no row.
  const size_t rows = length / 16;
  std::vector<HexGridRow> grid(rows + 1);
  grid[0][0] = "Offset (h)";
  for (int j = 0; j < 16; ++j) {
    grid[0][j + 1] = FormatText("%02X", j);
    grid[0][j + kHexGridCharColumn] = FormatText("%i", j);
  }
  for (size_t r = 1; r <= rows; ++r) {
    grid[r][0] = FormatText("0x%06X", static_cast<unsigned>((r - 1) * 16));
    for (int j = 0; j < 16; ++j) {
      const uint8_t b = data[(r - 1) * 16 + j];
      grid[r][j + 1] = FormatText("%02X", b);
      grid[r][j + kHexGridCharColumn] = std::string(1, static_cast<char>(b));
    }
  }
  return grid;
}

// ---- edits and geometry ----

std::optional<int64_t> ParseEditNumber(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  bool negative = false;
  if (first < last && (text[first] == '-' || text[first] == '+')) negative = text[first++] == '-';
  int base = 10;
  // More than two characters are needed, so "0x" alone goes to the decimal parse, which stops at
  // the x and is refused by the end check. "-0x10" has lost its sign by now and gives -16.
  if (last - first > 2 && text[first] == '0' && (text[first + 1] == 'x' || text[first + 1] == 'X')) {
    base = 16;
    first += 2;
  } else if (last - first > 1 && text[first] == '$') {
    base = 16;
    first += 1;
  }
  int64_t value = 0;
  const char* begin = text.data() + first;
  const char* end = text.data() + last;
  const auto [at, error] = std::from_chars(begin, end, value, base);
  if (begin == end || error != std::errc() || at != end) return std::nullopt;
  return negative ? -value : value;
}

// A negative item counts as 0. Item 2 with flash type 1 gives 0x12.
uint8_t PageModeByte(int ldpcItem, int flashType) {
  return static_cast<uint8_t>(std::max(ldpcItem, 0) + (flashType == 1 ? 0x10 : 0));
}

// The whole mode byte is compared, so item 0 with flash type 1 (0x10) fills the full page, while
// mode 0 fills 8,192 bytes whatever the page size.
size_t WriteFillBytes(uint8_t mode, uint32_t pageSectors, size_t bufferSize) {
  return std::min(mode == 0 ? kSlcCodeRateFill : size_t{pageSectors} * 512, bufferSize);
}

// The checks run in the order channel, bank, block, page, and the first problem is returned. The
// 64-bit fields let a typed 65536 be compared as it stands, where the 16-bit fields of PageRequest
// would wrap it to 0.
std::string DieAddressProblem(const AP_Flash_t& flash, const DieAddress& die, bool checkPage) {
  if (flash.bMPChannel == 0 || flash.bPageSectors == 0) return "No flash part is selected.";
  if (die.channel < 0 || die.channel >= flash.bMPChannel)
    return FormatText("Channel %lld is outside the part's %d channels.", static_cast<long long>(die.channel),
                      flash.bMPChannel);
  // A bank count of 0 is taken as one bank. A block count of 0 gives no limit, so the block check
  // below is skipped.
  const int banks = std::max<int>(flash.bMPBank, 1);
  if (die.bank < 0 || die.bank >= banks)
    return FormatText("Bank %lld is outside the part's %d banks.", static_cast<long long>(die.bank), banks);
  if (flash.wBlocks && (die.block < 0 || die.block >= flash.wBlocks))
    return FormatText("Block %lld is outside the part's %d blocks.", static_cast<long long>(die.block),
                      flash.wBlocks);
  // wPagesNum takes precedence over wBlockPages; with both 0 the page is not checked.
  const int pages = flash.wPagesNum ? flash.wPagesNum : flash.wBlockPages;
  if (checkPage && pages && (die.page < 0 || die.page >= pages))
    return FormatText("Page %lld is outside the part's %d pages per block.", static_cast<long long>(die.page),
                      pages);
  return {};
}

// ---- device work ----

std::vector<PageRead> ReadPages(uint8_t port, const std::vector<uint8_t>& channels, const PageRequest& request,
                                std::stop_token stop) {
  std::vector<PageRead> reads;
  const uint8_t sectors = static_cast<uint8_t>(PageSectors());
  for (uint8_t channel : channels) {
    // A stop leaves the result shorter than `channels`. A failed read instead adds an entry with
    // ok false and an empty page, and the loop goes on.
    if (stop.stop_requested()) break;
    std::vector<uint8_t> buffer = SlotBuffer(channel, kReadBufferBytes);
    PageRead read{channel, false, {}};
    read.ok = VA_ReadPage(port, channel, request.bank, request.block, request.page, request.mode, request.scramble,
                          buffer.data(), buffer.size(), sectors, sectors, 0) == 1;
    if (read.ok) {
      MptDbgPrint("Read Page OK !");
      read.page = SlotOf(buffer, channel);
      DumpReadPage(channel, request.bank, read.page);
    } else {
      MptDbgPrint("Read Page Fail !");
    }
    reads.push_back(std::move(read));
  }
  return reads;
}

PageWrite WriteAndReadBack(uint8_t port, uint8_t channel, const PageRequest& request, uint8_t pattern) {
  PageWrite result;
  const size_t pageBytes = PageBytes();
  // The buffer covers the part's channels and at least the slot of `channel`, because the same
  // pattern goes into all slots.
  const size_t slots = std::max<size_t>(AP_Flash.bMPChannel, size_t{channel} + 1);
  std::vector<uint8_t> buffer(std::max(kWriteBufferBytes, slots * pageBytes), 0);
  // Slot 0 is the model that the loop copies whole to the others. Under mode 0 with 16,384-byte
  // pages each slot then holds 8,192 pattern bytes and 8,192 zeros.
  std::fill_n(buffer.begin(), WriteFillBytes(request.mode, PageSectors(), buffer.size()), pattern);
  for (size_t slot = 1; slot < slots; ++slot)
    std::copy_n(buffer.begin(), pageBytes, buffer.begin() + static_cast<ptrdiff_t>(slot * pageBytes));
  const uint32_t sectors = PageSectors();
  if (!VA_WritePage(port, channel, request.bank, request.block, request.page, request.mode, request.scramble,
                    buffer.data(), sectors, static_cast<uint8_t>(sectors)))
    return result;
  MptDbgPrint("Program STATUS_PASS");
  if (VA_ReadPage(port, channel, request.bank, request.block, request.page, request.mode, request.scramble,
                  buffer.data(), buffer.size(), static_cast<uint8_t>(sectors), static_cast<uint8_t>(sectors), 0) != 1) {
    MptDbgPrint("Read Page Fail !");
    result.outcome = WriteOutcome::ReadBackFailed;
    return result;
  }
  // Success of both commands is not enough: the reply must be GDP_RETURN_OK with a status other
  // than 0, or the outcome is StatusFailed. The page read back is handed over without being
  // compared with the pattern.
  const GdpReturn reply = VA_GDP_GetReturn(port);
  if (reply.result == GDP_RETURN_OK && reply.status != 0) {
    MptDbgPrint("Read Page OK !");
    result.outcome = WriteOutcome::Written;
    result.page = SlotOf(buffer, channel);
    return result;
  }
  MptDbgPrint("Access Flash Program ch = %d,bk0 = %d,blk0 = %d,pg0 = %d,m_bLDPCmode = %d \n", channel, request.bank,
              request.block, request.page, request.mode);
  result.outcome = WriteOutcome::StatusFailed;
  return result;
}

// Page 0 of the block is read whatever request.page says, and the block counts as Erased only when
// that read succeeds. What the page holds is left for the caller to judge.
BlockErase EraseAndReadBack(uint8_t port, uint8_t channel, const PageRequest& request) {
  BlockErase result;
  if (VC_EraseBlock(port, channel, request.bank, request.block, 0, 0) != 1) {
    MptDbgPrint("Erase STATUS_FAIL");
    return result;
  }
  MptDbgPrint("Erase STATUS_PASS");
  std::vector<uint8_t> buffer = SlotBuffer(channel, kEraseBufferBytes);
  const uint8_t sectors = static_cast<uint8_t>(PageSectors());
  if (VA_ReadPage(port, channel, request.bank, request.block, 0, request.mode, request.scramble, buffer.data(),
                  buffer.size(), sectors, sectors, 0) != 1) {
    MptDbgPrint("Read Page Fail !");
    MptDbgPrint("Erase STATUS_FAIL");
    result.outcome = EraseOutcome::ReadBackFailed;
    return result;
  }
  MptDbgPrint("Read Page OK !");
  result.outcome = EraseOutcome::Erased;
  result.page = SlotOf(buffer, channel);
  return result;
}

std::optional<std::vector<uint8_t>> ReadControllerRam(uint8_t port) {
  std::vector<uint8_t> buffer(kRamViewBytes, 0);
  VP_EnableVendorCmd(port, 1);
  if (VC_ReadMem(port, 3, 0, buffer.data(), kRamSectors) != 1) {
    MptDbgPrint("Read RAM Fail !");
    return std::nullopt;
  }
  MptDbgPrint("Read RAM OK !");
  return buffer;
}

FlashIdList ReadFlashIdList(uint8_t port, uint8_t sdml) {
  FlashIdList list;
  std::array<uint8_t, 512> module{};
  if (!VP_PROC_ReadFlashModule(port, module.data())) {
    MptDbgPrint("######### - Read Flash Module Command Fail!");
    return list;
  }
  list.moduleRead = true;
  // The bank list holds eight entries and the window four channel columns'
  // worth of channels: larger counts from the drive are cut to them.
  const uint8_t channels = std::min<uint8_t>(module[7], 4);
  const uint8_t banks = std::min<uint8_t>(module[8], 8);
  for (uint8_t ch = 0; ch < channels; ++ch) {
    for (uint8_t k = 0; k < banks; ++k) {
      std::array<uint8_t, 512> reply{};
      if (!VA_ReadFlashID(port, ch, module[10 + k], reply.data(), 1, 0, sdml)) {
        MptDbgPrint("Command Error");
        list.idFailed = true;
        return list;
      }
      // The row keeps the position k in the module's bank list, not the bank number the ID was
      // read with, which stands at byte 10 + k.
      FlashIdRow row{k, ch, {}};
      std::copy_n(reply.begin(), row.id.size(), row.id.begin());
      list.rows.push_back(row);
    }
  }
  return list;
}

// ---- the interface pattern test ----

std::optional<std::vector<uint8_t>> ReadSweepPattern(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> pattern(kSweepPatternBytes, 0);
  // A short file sets the stream's end and fail flags but not bad(), so a file of 100 bytes gives
  // those bytes followed by 16,284 zeros.
  file.read(reinterpret_cast<char*>(pattern.data()), static_cast<std::streamsize>(pattern.size()));
  if (file.bad()) return std::nullopt;
  return pattern;
}

std::filesystem::path DefaultSweepPatternPath() { return platform::ProgramFolder() / "DAT" / "Pattern.bin"; }

SweepPoll ClassifySweepPoll(int result, uint8_t status) {
  if (result == GDP_RETURN_OK) return status == GDP_STATUS_BUSY ? SweepPoll::Busy : SweepPoll::Finished;
  if (result == GDP_RETURN_NO_MARK) return SweepPoll::NoMark;
  return SweepPoll::Failed;
}

SweepOutcome RunSweep(uint8_t port, const SweepRequest& request, std::stop_token stop, uint32_t busyLimit) {
  SweepOutcome outcome;
  std::vector<uint8_t> pattern = request.pattern;
  // The command below is told of 32 sectors, so the buffer has to hold 16,384 bytes whatever the
  // size of the request's pattern.
  pattern.resize(kSweepPatternBytes, 0);
  if (VC_GDP_InterfacePatternTest(port, request.block, request.page, request.loops, request.mode, pattern.data(),
                                  kSweepPatternSectors) != 1)
    return outcome;
  // Neither counter is reset during a run: failures add up even with busy answers in between.
  uint16_t failures = 0;
  uint32_t busy = 0;
  for (;;) {
    // The wait comes before each poll, the first included. A stop ends only the polling; nothing
    // is sent to the drive on this path.
    if (stop.stop_requested() || !PortSleepMs(port, kSweepPollMs)) {
      outcome.end = SweepEnd::Stopped;
      return outcome;
    }
    const GdpReturn reply = VA_GDP_GetReturn(port);
    outcome.lastResult = reply.result;
    switch (ClassifySweepPoll(reply.result, reply.status)) {
      case SweepPoll::Finished:
        VC_GDP_GetInterfaceTestResult(port, outcome.result.data());
        outcome.end = SweepEnd::Finished;
        return outcome;
      case SweepPoll::NoMark:
        LogSweepStop(870, reply.result);
        outcome.end = SweepEnd::NoMark;
        return outcome;
      case SweepPoll::Busy:
        // With the limit at 3600, the 3601st busy answer ends the test, and `busy - 1` logs the
        // 3600 that were tolerated.
        if (++busy > busyLimit) {
          MptDbgPrint("######### - Sweep: still busy after %u polls\n", busy - 1);
          outcome.end = SweepEnd::StillBusy;
          return outcome;
        }
        break;
      case SweepPoll::Failed:
        if (++failures > kSweepFailureLimit) {
          LogSweepStop(880, reply.result);
          outcome.end = SweepEnd::TooManyFailures;
          return outcome;
        }
        break;
    }
  }
}

SweepLines SweepResultLines(const std::array<uint8_t, 512>& result, int channels, int banks) {
  SweepLines lines;
  const uint32_t maxLoop = Word(result, 0);
  lines.full.push_back(FormatText("MaxLoop = %d \n", static_cast<int>(maxLoop)));
  // The clamps keep cells at 31 or below, so the words read per cell stay below 65, where the
  // totals begin.
  const int chs = std::clamp(channels, 0, 4), bks = std::clamp(banks, 0, 8);
  for (int c = 0; c < chs; ++c)
    for (int b = 0; b < bks; ++b) {
      // Channels lie eight cells apart whatever `banks` is: channel 1, bank 2 is cell 10, with its
      // first figure in word 43 (byte 172) and the one after the bar in word 11.
      const size_t cell = static_cast<size_t>(c * 8 + b);
      lines.full.push_back(FormatText("ErrorBitCnt[%d][%d] = (%d/%d)|(%d) \n", c, b,
                                      static_cast<int>(Word(result, 33 + cell)), static_cast<int>(maxLoop),
                                      static_cast<int>(Word(result, 1 + cell))));
    }
  lines.total = FormatText("TotalErrorBit = %d \n", static_cast<int>(Word(result, 65)));
  lines.full.push_back(lines.total);
  lines.full.push_back(FormatText("TotalErrorCnt = %d \n", static_cast<int>(Word(result, 66))));
  return lines;
}

std::string SweepEndMessage(const SweepOutcome& outcome) {
  switch (outcome.end) {
    case SweepEnd::Finished: return {};
    case SweepEnd::StartFailed: return "The drive refused the pattern test.";
    case SweepEnd::NoMark: return "The drive's reply lacked its mark: the pattern test gave no result.";
    case SweepEnd::TooManyFailures:
      return FormatText("The status read failed more than %d times: the pattern test gave no result.",
                        kSweepFailureLimit);
    case SweepEnd::StillBusy: return "The drive stayed busy: the pattern test was given up.";
    case SweepEnd::Stopped: return "The pattern test was stopped.";
  }
  return {};
}
