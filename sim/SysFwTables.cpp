/*
 * Answers the system firmware's reads on top of PreformatController. Execute first checks for the
 * failures a test has set, then lets the base class run the command, and last overwrites the
 * incoming data with a NAND page, a 2T_SB table or the info page. The Set and Fail methods fill
 * the state it consults, and the two Make functions build bytes that fit the setters.
 */
#include "sim/SysFwTables.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint8_t kTableRead = 0x00;
constexpr uint8_t kSysPageRead = 0x04;
constexpr uint8_t kOpReadMem = 0x86;
constexpr uint8_t kTwoTsbTable = 64;
constexpr size_t kInfoPageBytes = 4096;
// Slots of the page read: eight per plane, channel k in slot k.
constexpr uint32_t kSlotsPerPlane = 8;

void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t CallParam16BE(const VendorCall& call, size_t at) {
  return static_cast<uint16_t>(call.Param(at) << 8 | call.Param(at + 1));
}

}  // namespace

std::vector<uint8_t> MakeSysInfoPage(const SysInfoPageLayout& s) {
  std::vector<uint8_t> page(kInfoPageBytes, 0);
  // The model is cut at 18 characters; fields not set here stay zero.
  std::copy_n(s.model.begin(), std::min<size_t>(s.model.size(), 18), page.begin() + 766);
  std::copy(s.loaderMap.begin(), s.loaderMap.end(), page.begin() + 972);
  page[1484] = s.flashKind;
  page[1485] = s.cellType;
  PutLe16(page, 1486, s.totalBlocks);
  PutLe16(page, 1488, s.blockPages);
  PutLe16(page, 1490, s.pageKB);
  page[1492] = s.diesPerCE;
  page[1493] = s.planes;
  page[1495] = s.ldpcMode;
  page[1496] = s.flashCnfg;
  page[1497] = s.channels;
  page[1498] = s.banks;
  page[1499] = s.flashAttr;
  return page;
}

std::vector<uint8_t> MakeTwoTsbTable(const std::vector<TwoTsbRecord>& records) {
  // Records follow the 4-byte header in steps of 12, so record 2 starts at byte 28. The die mask
  // takes the last eight bytes, low byte first.
  std::vector<uint8_t> table(4 + 12 * records.size(), 0);
  PutLe16(table, 0, static_cast<uint16_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t at = 4 + 12 * i;
    PutLe16(table, at, records[i].blockUnit);
    PutLe16(table, at + 2, records[i].type);
    for (int k = 0; k < 8; ++k) table[at + 4 + k] = static_cast<uint8_t>(records[i].dies >> (8 * k));
  }
  return table;
}

void SysFwController::SetSysInfoPage(std::vector<uint8_t> page) { infoPage_ = std::move(page); }

void SysFwController::SetTwoTsbTable(uint8_t bank, std::vector<uint8_t> table) { twoTsb_[bank] = std::move(table); }

void SysFwController::FailTwoTsbRead(uint8_t bank) { failedTableReads_[bank] = true; }
void SysFwController::FailSysPageRead(uint16_t page) { failedPageReads_.insert(page); }

// The firmware reads one block unit of every channel: the byte offset of the
// command names the slot (channel k of plane 0 in slot k, plane 1 from slot
// 8), and each slot is that channel's page of the unit's block on that plane.
void SysFwController::PageRead(VendorCall& call) {
  const NandGeometry& g = Nand().Geometry();
  const uint32_t pageBytes = g.PageBytes();
  const uint8_t bank = call.Param(4), ecc = call.Param(9), scramble = call.Param(10);
  const uint16_t unit = CallParam16BE(call, 5), page = CallParam16BE(call, 7);
  const uint32_t planes = std::max<uint32_t>(g.planes, 1);
  uint32_t offset = call.Param32BE(12);
  for (size_t done = 0; done < call.data.size();) {
    // With 8192-byte pages, offset 73728 is slot 9: channel 1 on plane 1. For unit 5 and two
    // planes that is block 11.
    const uint32_t slot = offset / pageBytes, within = offset % pageBytes;
    // A step ends at the page border or with the buffer, so a read may start inside one slot and
    // run on into the next.
    const uint32_t n = std::min<uint32_t>(pageBytes - within, static_cast<uint32_t>(call.data.size() - done));
    const uint32_t ch = slot % kSlotsPerPlane, plane = slot / kSlotsPerPlane;
    const uint32_t block = unit * planes + plane;
    // Slots without a channel or plane are passed over: their part of the buffer keeps what the
    // base class left, and the offset still moves on.
    if (ch < g.channels && plane < planes && block <= 0xFFFF)
      Nand().Read(static_cast<uint8_t>(ch), bank, static_cast<uint16_t>(block), page, ecc, scramble, within,
                  call.data.data() + done, n);
    done += n;
    offset += n;
  }
}

// A bank without a table leaves the data as the base class answered it, and a short table leaves
// the rest of the buffer alone.
void SysFwController::TableRead(VendorCall& call) {
  const uint8_t bank = static_cast<uint8_t>(call.Param32BE(12));
  auto it = twoTsb_.find(bank);
  if (it == twoTsb_.end()) return;
  std::copy_n(it->second.begin(), std::min(it->second.size(), call.data.size()), call.data.begin());
}

bool SysFwController::Execute(VendorCall& call) {
  const bool tableRead = call.opcode == kTableRead && call.Param(3) == kTwoTsbTable;
  // A set failure returns before the base class sees the command.
  if (tableRead && CurrentMode() == Mode::System && failedTableReads_.count(static_cast<uint8_t>(call.Param32BE(12))))
    return false;
  if (call.opcode == kSysPageRead && CurrentMode() == Mode::System && failedPageReads_.count(CallParam16BE(call, 7)))
    return false;
  const bool ok = PreformatController::Execute(call);
  // The mode is asked again here, after the base class has run. Only successful reads in system
  // mode get their data replaced.
  if (!ok || call.dir != DataDir::In || CurrentMode() != Mode::System) return ok;
  if (call.opcode == kSysPageRead) PageRead(call);
  if (tableRead) TableRead(call);
  // Just address 0 is answered from the info page; reads from other addresses keep the base
  // class's data.
  if (call.opcode == kOpReadMem && call.Param32BE(4) == 0 && !infoPage_.empty())
    std::copy_n(infoPage_.begin(), std::min(infoPage_.size(), call.data.size()), call.data.begin());
  return ok;
}

}  // namespace sim
