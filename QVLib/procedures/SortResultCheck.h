#pragma once
// The sorting firmware's result: the GDP scan for the result blocks, and
// the judgement of one candidate block from its mark page and whole-info page.
#include <cstddef>
#include <cstdint>

// Test-item rows that VP_ReadRDTResultInfo answers.
inline constexpr int RDT_RESULT_BLOCK = 1;  // no failure bit: the block is the result
inline constexpr int RDT_CODE_CHECK_FAIL = 76;
inline constexpr int RDT_CODE_BB_PER_PLANE = 78;
inline constexpr int RDT_CODE_ECC = 79;
inline constexpr int RDT_CODE_PROGRAM_FAIL = 92;
inline constexpr int RDT_CODE_ERASE_FAIL = 93;
inline constexpr int RDT_CODE_TPROG = 101;
inline constexpr int RDT_CODE_DRAM = 103;

inline constexpr size_t RDT_WHOLE_INFO_SIZE = 1009;
inline constexpr size_t RDT_RESULT_BITS_OFFSET = 6;
inline constexpr uint16_t SORTING_MARK_PAGE_ROLE = 2;
inline constexpr uint16_t SORTING_WHOLE_INFO_PAGE_ROLE = 15;
inline constexpr uint16_t SORTING_DIE_INFO_PAGE_ROLE = 16;

// The code the result bits give, tested in order 0, 1, 2, 3, 6, 4, 7. Bit 7
// has no row of its own in the test-item table: it reads as the result
// check's failure (76). Bit 5 is no failure.
int RdtResultCode(uint8_t resultBits);

// Clears `size` bytes of `buffer` and reads page `role` of a result block in
// the sorting firmware's ECC mode; the die's page lands in the channel's
// slot of SortingPageSlot() bytes. True when the read command went through
// (the caller polls the status).
bool ReadSortingPage(uint8_t port, uint8_t* buffer, size_t size, uint8_t ch, uint8_t bank, uint16_t block,
                     uint16_t role);
size_t SortingPageSlot();

// True when the result-block scan succeeded; `result` (one sector) then
// holds the result-block sector.
bool VP_CheckSortingResult(uint8_t port, void* result);
// `buffer` holds `bufferSize` bytes, at least ChNo x page size. An error
// code of the table above; on RDT_RESULT_BLOCK the port records the block.
int VP_ReadRDTResultInfo(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t ch, uint8_t bank, uint16_t block);
