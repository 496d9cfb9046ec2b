#pragma once
// The controller behind a simulated drive, as the vendor commands see it.
// Both carriers and all three ATA command sets of the sector carrier arrive
// here as one call: opcode, parameters, data. This core answers as the
// controller's loader; the modes and programs of the controller build on it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class Carrier { Usb, Sector };
enum class DataDir { None, In, Out };  // In: from the drive to the tool

struct VendorCall {
  Carrier carrier = Carrier::Sector;
  uint8_t opcode = 0;
  // The block as it arrived: the 12-byte CDB on the USB carrier, the whole
  // 512-byte command sector on the sector carrier.
  std::vector<uint8_t> block;
  DataDir dir = DataDir::None;
  uint32_t sectors = 0;
  // Sector carrier: the ATA commands of the command sector and of the data
  // phase (0 when there was none).
  uint8_t commandSectorAta = 0;
  uint8_t dataPhaseAta = 0;
  // Out: what the tool sent. In: what the controller answered.
  std::vector<uint8_t> data;

  uint8_t Param(size_t at) const { return at < block.size() ? block[at] : 0; }
  uint32_t Param32BE(size_t at) const {
    return uint32_t{Param(at)} << 24 | uint32_t{Param(at + 1)} << 16 | uint32_t{Param(at + 2)} << 8 | Param(at + 3);
  }
};

class ControllerModel {
 public:
  virtual ~ControllerModel() = default;

  // Runs one vendor command and counts it (and keeps it, when asked). For DataDir::In, `call.data`
  // arrives zeroed at its full size for the controller to fill.
  bool Handle(VendorCall& call);

  // The model text of IDENTIFY (words 27-46) and, when the controller is the
  // USB device, the vendor, product and revision text of INQUIRY (bytes 8-35).
  virtual std::string IdentifyModel() const;
  virtual std::string InquiryText() const;

  // The history of calls with their data is kept only when asked for: a
  // whole production run would otherwise hold a copy of every page it
  // wrote. `last` calls are kept (kWholeHistory: all of them, 0: none).
  static constexpr size_t kWholeHistory = SIZE_MAX;
  void KeepCalls(size_t last = kWholeHistory);
  // The kept calls, oldest first.
  std::vector<VendorCall> Received() const;
  // Forgets the kept calls and the counts.
  void ClearReceived();
  // Counted whether or not the calls are kept: all calls, the calls of one
  // opcode, and the number (1 for the first call) of the newest call of an
  // opcode, 0 when none came.
  uint64_t CallCount() const;
  uint64_t CallCount(uint8_t opcode) const;
  uint64_t LastCallNumber(uint8_t opcode) const;

 protected:
  // The answer to one command; false fails it. The loader acknowledges every
  // command and answers the status read (opcode 00h) with "done, no error".
  virtual bool Execute(VendorCall& call);

 private:
  mutable std::mutex mutex_;
  size_t keep_ = 0;
  std::deque<VendorCall> received_;
  uint64_t calls_ = 0;
  std::array<uint64_t, 256> counts_{}, lastCall_{};
};

inline constexpr const char* kLoaderIdentifyModel = "Generi Loader SATA Device";
inline constexpr const char* kLoaderInquiryText = "Generic FCR USB Loader ";

}  // namespace sim
