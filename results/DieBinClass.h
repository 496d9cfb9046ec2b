#pragma once
// One die's bin class from the port's die summaries (AP_Instance
// RdtDieSummary): the first of the ten bin levels of the sorting settings
// whose bad-block limits its plane counts meet.
#include <cstdint>

// Where the fields of a 24-byte die summary lie.
struct DieSummaryFields {
  uint8_t uiChannel = 0xFF, uiBank = 0xFF, uiDie = 0xFF, tagDie = 0xFF;
  uint8_t result = 0xFF;  // 0 passed
  uint16_t badBlocks = 0xFFFF, eccFails = 0xFFFF, programFails = 0xFFFF, eraseFails = 0xFFFF, factoryBad = 0xFFFF;
  uint16_t planeBad[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};
DieSummaryFields ReadDieSummary(const uint8_t (&bytes)[24]);
void WriteDieSummary(const DieSummaryFields& fields, uint8_t (&bytes)[24]);

struct RdtDieRecord;
// Sets every die summary of `port` to 0xFF: a die no refresh fills classes
// as failed.
void PresetDieSummaries(int port);
// Replaces the port's whole summary table at once, so a reader on another
// thread sees the last refresh or this one, never half of one.
void PublishDieSummaries(int port, const RdtDieRecord (&table)[4][8]);
// One die's summary as last published.
DieSummaryFields DieSummaryOf(int port, int channel, int slot);

// Whether counts P0..P3 pass one bin level: class type 0 never passes; per
// plane (BinClassBy 0) type 1 needs every plane of a 2- or 4-plane part
// below `level`, type 2 the sums P0+P2 and P1+P3 below it; per die (any
// other BinClassBy) the sum of the four below it, each plane also below
// MaxPlane when that is set. `planes` is the part's plane count.
bool CheckBinLevel(uint8_t classType, uint16_t level, uint16_t p0, uint16_t p1, uint16_t p2, uint16_t p3);
bool CheckBinLevel(uint8_t classType, uint16_t level, const uint16_t (&planeBad)[4], uint8_t binClassBy,
                   uint16_t maxPlane, uint8_t planes);
