#pragma once
// Parsers of the table pages a drive already carries: they fill a remap
// context with the remap pairs and defect vectors of those pages and build
// the record list of the bad blocks to keep (early-bad, later-bad in the
// remap tables, and the later-bad table). Each table has a normal and a
// two-LUN form. A page is `pageSize` bytes; a buffer holds the pages of the
// channels one after the other. No walk passes the end of its page or of
// the buffer, and no parser writes past its record list.
#include <cstdint>
#include <span>

#include "tables/DefectRecords.h"

namespace tables {

// What a parser added to the record list. `listFull` says that records
// were left out because the list (with its zero word) had no room.
struct ParseCount {
  uint32_t added = 0;
  bool listFull = false;
};

// The record list of the inherit step holds at most this many records.
inline constexpr size_t kMaxInheritRecords = 4095;

void ParseExistRemapTable(std::span<const uint8_t> pages, RemapContext& ctx);
void ParseExistVirtRemapTable(std::span<const uint8_t> pages, RemapContext& ctx);
ParseCount ParseEarlyBadTable(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx,
                              uint16_t& badPlanes);
void ParseExistRemapTableSuperDie(std::span<const uint8_t> pages, RemapContext& ctx);
void ParseExistVirtRemapTableSuperDie(std::span<const uint8_t> pages, RemapContext& ctx);
ParseCount ParseDefectBadTable(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx);
ParseCount ParseLaterBadInRemapTable(RemapContext& ctx, RecordList list);
ParseCount ParseLaterBadTable(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx);
// Reads up to four pages whatever the channel count: as many as `pages` holds.
ParseCount ParseLaterBadTableSuperDie(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx);

enum class AddResult { Merged = 0, Appended = 1, ListFull = 2 };
// Appends the record at the list's end or merges it into the record of the
// same channel, die and block unit (a plane bad in either stays bad; the
// flags become the new record's).
AddResult AddOrMergeBadRecord(uint32_t record, RecordList list);

uint16_t FindRemapDefectBlock(const RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit);
bool IsDefectOnPlane(const RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit);

}  // namespace tables
