/*
 * Finds the first readable copy of loader pages by walking blocks, channels and mapped dies in
 * that order. The two public functions check the settings and output size, then call ReadRole,
 * which turns a page role into a page number, calls the caller's reader and copies out one
 * channel's slot. A table needs its whole run of roles from one die, while a single page is done
 * at the first success.
 */
#include "tables/LoaderTableReads.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tables {
namespace {

// Matches the default of LoaderReadSetup::loaderBlock, so a block that was never assigned is
// skipped.
constexpr uint16_t kUnsetLoaderBlock = 0xFFFF;

// The line prefix of the table reads carries the port; the single-page read
// logs without it.
struct ReadLines {
  const char* readFail;
  const char* statusCommandFail;
  const char* success;
  const char* statusFail;
};
// These formats take four ints with the port first, while kPageLines takes three. LogRead chooses
// the argument list by whether `port` is null, so this set needs a port and the other needs
// nullptr.
constexpr ReadLines kTableLines{"[%d] Read C:%d B:%d Page:%d Read Command Fail\n",
                                "[%d] Read C:%d B:%d Page:%d Sts Command Fail\n",
                                "[%d] Read C:%d B:%d Page:%d Success\n", "[%d] Read C:%d B:%d Page:%d Status Fail\n"};
constexpr ReadLines kPageLines{"Read C:%d B:%d Page:%d Read Command Fail\n", "Read C:%d B:%d Page:%d Sts Command Fail\n",
                               "Read C:%d B:%d Page:%d Success\n", "Read C:%d B:%d Page:%d Status Fail\n"};

void LogRead(const TableLog& log, const ReadLines& lines, PageReadResult result, const int* port, int ch, int die,
             int page) {
  const char* fmt = result == PageReadResult::ReadCommandFailed     ? lines.readFail
                    : result == PageReadResult::StatusCommandFailed ? lines.statusCommandFail
                    : result == PageReadResult::StatusFailed        ? lines.statusFail
                                                                    : lines.success;
  if (port)
    log.debug(fmt, *port, ch, die, page);
  else
    log.debug(fmt, ch, die, page);
}

// Keeps the channels times page size product nonzero and bounded before it sizes a buffer.
bool SetupUsable(const TableSettings& s, const TableLog& log) {
  if (s.channels < 1 || s.channels > kMaxChannels || s.pageSize == 0 || s.pageSize > kMaxPageSize) {
    log.fail("Loader pages not read: %d channels of %u-byte pages\n", s.channels, s.pageSize);
    return false;
  }
  return true;
}

// Reads one role of (block, channel, die) into the channel-slot buffer and
// copies the channel's slot to `to` on success.
bool ReadRole(const TableSettings& s, const LoaderReadSetup& setup, const ReadLines& lines, const int* port,
              uint16_t block, int ch, int die, int role, std::vector<uint8_t>& buffer, uint8_t* to,
              const LoaderPageReader& read, const TableLog& log) {
  // The sign is tested before the cast, since a negative role would turn into a huge index.
  if (role < 0 || size_t(role) >= setup.pageOfRole.size()) {
    log.fail("Loader page role %d has no page number\n", role);
    return false;
  }
  const int page = setup.pageOfRole[size_t(role)];
  // The buffer is shared by successive attempts, so it is cleared to keep bytes of an earlier page
  // out of this one.
  std::fill(buffer.begin(), buffer.end(), 0);
  const PageReadResult result = read(block, ch, die, page, buffer);
  LogRead(log, lines, result, port, ch, die, page);
  if (result != PageReadResult::Success) return false;
  // The page sits in its channel's slot: channel 2 with 16384-byte pages is copied from offset
  // 32768. `to` is not touched on failure.
  std::memcpy(to, buffer.data() + size_t(ch) * s.pageSize, s.pageSize);
  return true;
}

}  // namespace

// On a false return the output may still hold pages from dies that delivered only some roles, so
// callers must use it only when the result is true.
bool ReadLoaderTablePages(const TableSettings& s, const LoaderReadSetup& setup, int firstRole,
                          std::span<uint8_t> output, const LoaderPageReader& read, const TableLog& log) {
  if (!SetupUsable(s, log)) return false;
  const size_t size = size_t(s.channels) * s.pageSize;
  if (output.size() < size) {
    log.fail("Loader table pages not read: %zu bytes of output for %zu\n", output.size(), size);
    return false;
  }
  std::vector<uint8_t> buffer(size);
  const int port = setup.port + 1;
  for (uint16_t block : setup.loaderBlock) {
    if (block == kUnsetLoaderBlock) continue;
    for (int ch = 0; ch < s.channels; ++ch)
      for (int die = 0; die < s.dieCount() && die < kMaxDies; ++die) {
        if (!s.isMapped(ch, die)) continue;
        bool dieOk = true;
        // The &= does not short-circuit, so the remaining roles are read and logged even after one
        // fails. A die that later succeeds overwrites each page slot.
        for (int l = 0; l < s.channels; ++l)
          dieOk &= ReadRole(s, setup, kTableLines, &port, block, ch, die, firstRole + l, buffer,
                            output.data() + size_t(l) * s.pageSize, read, log);
        if (dieOk) return true;
      }
  }
  return false;
}

// The mapping test comes before ReadRole in the condition, so an unmapped die is neither read nor
// logged.
bool ReadLoaderPage(const TableSettings& s, const LoaderReadSetup& setup, int role, std::span<uint8_t> output,
                    const LoaderPageReader& read, const TableLog& log) {
  if (!SetupUsable(s, log)) return false;
  if (output.size() < s.pageSize) {
    log.fail("Loader page not read: %zu bytes of output for a %u-byte page\n", output.size(), s.pageSize);
    return false;
  }
  // The reader fills the channel's slot, so the buffer holds every channel's
  // slot even though one page is wanted.
  std::vector<uint8_t> buffer(size_t(s.channels) * s.pageSize);
  for (uint16_t block : setup.loaderBlock) {
    if (block == kUnsetLoaderBlock) continue;
    for (int ch = 0; ch < s.channels; ++ch)
      for (int die = 0; die < s.dieCount() && die < kMaxDies; ++die)
        if (s.isMapped(ch, die) &&
            ReadRole(s, setup, kPageLines, nullptr, block, ch, die, role, buffer, output.data(), read, log))
          return true;
  }
  return false;
}

}  // namespace tables
