/*
 * Checks the allocation, page release and freeing of the per-port buffers. A helper gathers each
 * buffer pointer with its size from the global port records and the item log slots, and the tests
 * check that list for alignment, overlap and null. The buffers are shared global state, so each
 * test allocates at its start and frees at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "QVLib/channel/PortInstance.h"

namespace {

// Every buffer of the records, the item slots and the images with its size.
std::vector<std::pair<uint8_t*, size_t>> AllBuffers() {
  std::vector<std::pair<uint8_t*, size_t>> all;
  for (int port = 0; port < MAX_PORT_NUM; ++port) {
    const AP_Instance_t& r = AP_Instance[port];
    for (uint8_t* table : {r.pEarlyTbl, r.pDefectTbl, r.pRemapTbl, r.pVRemapTbl, r.pLaterTbl, r.pEraseCountBuf})
      all.emplace_back(table, PORT_TABLE_BUF_SIZE);
    all.emplace_back(r.pSmartBuf, 512);
    all.emplace_back(r.pWorkBuf, PORT_WORK_BUF_SIZE);
    all.emplace_back(r.pWorkSector, 512);
    all.emplace_back(r.pWorkBuf2K, 2048);
    for (int item = 0; item < TEST_ITEM_COUNT; ++item)
      for (int slot = 0; slot < ITEM_LOG_SLOTS; ++slot) all.emplace_back(gItemLogSlot[slot][port][item], 2048);
  }
  return all;
}

TEST(PortBuffers, EveryBufferIsItsOwnAlignedPiece) {
  ASSERT_TRUE(AllocPortBuffers());
  auto all = AllBuffers();
  // Each port has six tables, four other buffers and two log slots per test item.
  ASSERT_EQ(all.size(), size_t{MAX_PORT_NUM} * (10 + 2 * TEST_ITEM_COUNT));
  // Sorting by address makes neighbours adjacent, so comparing each end with the next start finds
  // any overlap among all buffers.
  std::sort(all.begin(), all.end());
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_NE(all[i].first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(all[i].first) % 64, 0u);
    if (i + 1 < all.size()) {
      ASSERT_LE(all[i].first + all[i].second, all[i + 1].first) << "buffers overlap";
    }
  }
  // Writable end to end.
  std::memset(AP_Instance[127].pWorkBuf, 0xA5, PORT_WORK_BUF_SIZE);
  std::memset(gItemLogSlot[1][127][TEST_ITEM_COUNT - 1], 0x5A, ITEM_LOG_SLOT_SIZE);
  EXPECT_EQ(AP_Instance[127].pWorkBuf[PORT_WORK_BUF_SIZE - 1], 0xA5);
  FreePortBuffers();
}

TEST(PortBuffers, FreeClearsEveryPointerAndReleaseZeroesOnePort) {
  ASSERT_TRUE(AllocPortBuffers());
  std::memset(AP_Instance[4].pWorkBuf, 0x11, 4096);
  std::memset(AP_Instance[5].pWorkBuf, 0x22, 4096);
  ReleasePortBufferPages(4);
  EXPECT_EQ(AP_Instance[4].pWorkBuf[0], 0);
  EXPECT_EQ(AP_Instance[5].pWorkBuf[0], 0x22) << "the neighbour keeps its content";
  FreePortBuffers();
  // The list is gathered anew from the records, so this sees the pointers as FreePortBuffers left
  // them.
  for (const auto& [buffer, size] : AllBuffers()) EXPECT_EQ(buffer, nullptr);
  FreePortBuffers();  // twice is harmless
}

}  // namespace
