#pragma once
// SAT ATA PASS-THROUGH(12) and (16) CDBs decoded into the ATA registers, as a
// bridge or the host's driver turns them into an ATA command.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

struct AtaCommand {
  uint8_t protocol = 0;  // SAT protocol: 0 hard reset, 3 non-data, 4 PIO in, 5 PIO out, 10/11 UDMA in/out
  bool extend = false;
  bool fromDevice = false;  // t_dir
  bool countInBlocks = false;  // the data length is the count in 512-byte blocks
  uint16_t features = 0;
  uint32_t count = 0;
  uint64_t lba = 0;
  uint8_t device = 0;
  uint8_t command = 0;

  // The data the command moves, in bytes: count blocks (0 meaning 256, or
  // 65536 with extend) when the length comes from the count, else 0.
  uint32_t DataBytes() const;
};

// Nothing when the CDB is not an ATA PASS-THROUGH of the right length.
std::optional<AtaCommand> DecodeAtaPassThrough(const uint8_t* cdb, size_t length);

// Where vendor commands travel: reads and writes at this LBA page with
// sector count 0xFF, and the SET FEATURES subcommand that opens the channel.
inline constexpr uint64_t kVendorLbaBase = 0x123400;
inline constexpr uint8_t kCommandSectorLow = 0xFF;
inline constexpr uint8_t kFeatureVendorChannel = 0xDA;

}  // namespace sim
