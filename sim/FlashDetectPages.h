#pragma once
// What a drive shows the flash auto-detect beyond its module reply: the
// flash parameter page of its flash (ONFI or JEDEC, with the device model)
// and the partition layouts of its system firmware's disk that the detect
// refuses to touch (an MBR or a GPT whose basic-data partition is NTFS).
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class SimDrive;

// The GDP image's opcodes of the two reads (replies set with SetReply win).
inline constexpr uint8_t kGetFlashParamOpcode = 0x10;
inline constexpr uint8_t kFlashModuleOpcode = 0x05;

enum class ParamPageKind { Onfi, Jesd, Other };
// 512 bytes: the signature, the model at 44-63 (cut or blank-padded to 20).
std::vector<uint8_t> FlashParameterPage(ParamPageKind kind, const std::string& model);

enum class NtfsLayout { Mbr, Gpt };
// Writes the layout into the drive's LBA store.
void WriteNtfsLayout(SimDrive& drive, NtfsLayout layout);

}  // namespace sim
