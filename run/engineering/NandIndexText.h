#pragma once
// The NAND index texts the sorting report puts into its folder name: one
// 6-byte field per flash channel 0-3 (AP_RDT_Param.sNandIndex).
#include <string>
#include <string_view>

inline constexpr int kNandIndexFields = 4;
inline constexpr size_t kNandIndexFieldSize = 6;

// What an OK stores for one edit's ISO 8859-1 text: "xx" for an empty edit;
// otherwise the text reduced to the characters a file name may carry (a
// folder level can never come of it) and cut to what fits the field with
// its terminator.
std::string NandIndexFieldText(std::string_view latin1);

// Writes the four texts into AP_RDT_Param.sNandIndex, each bounded and
// zero-filled to its field.
void StoreNandIndexTexts(const std::string (&texts)[kNandIndexFields]);

// How many of the four edits a channel count enables (0 to 4).
int EnabledNandIndexEdits(int channelCount);
