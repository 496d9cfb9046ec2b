#pragma once
// Reading a table back from the loader blocks: every copy (loader block 0,
// then 1; every channel; every mapped die) is tried until one reads
// cleanly. The drive is reached only through the page reader the caller
// passes, so this code never talks to a drive itself.
#include <cstdint>
#include <functional>
#include <span>

#include "tables/TableLog.h"
#include "tables/TableSettings.h"

namespace tables {

enum class PageReadResult {
  ReadCommandFailed,    // the page read was not carried out
  StatusCommandFailed,  // its status could not be fetched
  StatusFailed,         // the drive reported the read as failed (status byte 0)
  Success,
};

// Reads physical page `page` of loader block `block` on (channel, die) into
// `buffer`, which holds one page per channel: the page lands in the slot of
// `channel`, at channel x page size. Then fetches the read's status.
using LoaderPageReader =
    std::function<PageReadResult(uint16_t block, int channel, int die, int page, std::span<uint8_t> buffer)>;

struct LoaderReadSetup {
  int port = 0;
  uint16_t loaderBlock[2] = {0xFFFF, 0xFFFF};  // aLoaderBlockNo
  std::span<const uint16_t> pageOfRole;          // tbl_PageNo, one entry per page role
};

// Page roles firstRole .. firstRole + channels - 1 of one die; role + l at
// output + l x page size. True when one die delivered all of them.
bool ReadLoaderTablePages(const TableSettings& s, const LoaderReadSetup& setup, int firstRole,
                          std::span<uint8_t> output, const LoaderPageReader& read, const TableLog& log);
// One page of one role into output (one page). True when one copy read.
bool ReadLoaderPage(const TableSettings& s, const LoaderReadSetup& setup, int role, std::span<uint8_t> output,
                    const LoaderPageReader& read, const TableLog& log);

}  // namespace tables
