#pragma once
// A simulated controller with the four codes it can run: its ROM loader,
// a program in RAM (the GDP image, or the sorting image), the sorting
// firmware and the system firmware stored on flash. Each names itself in
// IDENTIFY and INQUIRY, answers the vendor commands of that code, and moves
// between them on the jump commands after a boot delay on the platform
// clock, during which it answers nothing.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/ControllerModel.h"
#include "sim/NandStore.h"
#include "sim/SpiFlash.h"

namespace sim {

enum class Mode { Loader, Gdp, Rdt, System };

inline constexpr const char* kA3LoaderIdentifyModel = "Security_Loader_SATA_Device";
inline constexpr const char* kGdpIdentifyModel = "Corvenal GDP";
inline constexpr const char* kRdtIdentifyModel = "Corvenal RDT";
inline constexpr const char* kFirmwareInquiryText = "Generic FCR USB Disk   1.00";

struct ControllerModesConfig {
  Mode initial = Mode::Loader;
  bool a3Loader = false;  // the loader names itself as the A3 loader
  std::string systemModel = "Quarn RQ47V0x SSD";
  // Which firmware the stored-firmware jump boots, and which code the RAM
  // program jump starts (the simulator does not read the image it was given).
  Mode storedFirmware = Mode::System;
  Mode ramProgram = Mode::Gdp;
  uint32_t loaderRestartMs = 400;
  uint32_t ramStartMs = 300;
  uint32_t firmwareBootMs = 2000;
  // When nonzero, a restart ends once this many ATA commands went unanswered
  // instead of after its delay: a test of a wait's polls then counts them,
  // however slowly the loaded machine runs the commands between them.
  unsigned bootUnansweredCommands = 0;
  // The stored-firmware jump boots what the loader blocks hold (the system
  // or sorting firmware, or the loader again when they hold no complete
  // firmware) instead of `storedFirmware`.
  bool bootFromLoaderBlocks = false;
  // Refuse vendor commands on the sector carrier until the channel is
  // enabled (catches a missing enable); off, the channel is always open.
  bool strictVendorChannel = true;
  NandGeometry nand;
};

// Opcodes that start a long job of the GDP image; the status read answers
// busy for the configured polls, then the job's result.
bool IsGdpJobStart(uint8_t opcode);

class ControllerModes : public ControllerModel {
 public:
  explicit ControllerModes(ControllerModesConfig config = {});

  std::string IdentifyModel() const override;
  std::string InquiryText() const override;

  Mode CurrentMode() const;
  bool Booting() const;
  void SetMode(Mode mode);  // at once, channel closed

  // The vendor channel: closed by every restart; the sorting firmware takes
  // vendor commands without it (it is never opened after that jump).
  bool ChannelRequired() const;
  void SetChannelOpen(bool open);
  bool ChannelOpen() const;

  // True for the opcodes of the current code that carry no data phase: the
  // drive hands such a command over as soon as its command sector arrives.
  bool TakesNoData(uint8_t opcode) const;
  // True once after a command was refused (for the drive to report it).
  bool TakeRefused();
  // The drive aborts SET FEATURES for the vendor channel (a fault knob of
  // the controllers built on this one).
  virtual bool RefusesChannelEnable() const { return false; }

  // CDBs the drive left unanswered while the controller booted (the drive
  // keeps this list: such commands never reach its command log).
  void NoteUnanswered(const uint8_t* cdb, size_t length);
  std::vector<std::vector<uint8_t>> Unanswered() const;

  // Fault and timing knobs of the status read.
  void SetJobBusyPolls(unsigned polls);           // each job started answers busy this often
  void SetBusyPolls(unsigned polls);              // the status read answers busy this often from now
  void SetJobResult(uint8_t opcode, uint8_t status);
  void FailStatusReads(unsigned count);           // the command fails (transport result 2)
  void DropStatusMark(unsigned count);            // the reply lacks its 0xE5 mark (result 3)
  void RefuseOpcode(uint8_t opcode);              // every later command with it fails
  bool Refuses(uint8_t opcode) const;
  // Platform-clock times of every status read, in order.
  std::vector<uint64_t> StatusReadTimes() const;
  unsigned JobsStarted(uint8_t opcode) const;

  // Faults of the page reads of one die (channel, bank) at one page: the
  // read command fails, the status read after it fails, or the status
  // answers 0. A changed byte alters what the read hands out.
  enum class PageFault { ReadCommandFails, StatusCommandFails, StatusZero };
  void SetPageFault(uint8_t ch, uint8_t bank, uint16_t page, PageFault fault);
  // The same for every page of one block (programs and erases of a block
  // fail through Nand().FailProgram and Nand().FailErase).
  void SetBlockFault(uint8_t ch, uint8_t bank, uint16_t block, PageFault fault);
  void ChangePageByte(uint8_t ch, uint8_t bank, uint16_t page, uint32_t offset, uint8_t value);
  // The page of a result block whose "SORT" mark the result-block scan looks for.
  void SetSortMarkPage(uint16_t page);
  uint16_t SortMarkPage() const;
  // The sorting firmware's sort-status read: selector 0 answers the reply
  // set for 4Dh, selectors 1-5 the page set here (die-info records, the four
  // factory-bitmap pages).
  void SetSortStatusPage(uint8_t selector, std::vector<uint8_t> bytes);

  NandStore& Nand() { return nand_; }
  // The SPI flash: GDP program 5 erases it, opcodes 0Bh and 0Ch read and write it.
  std::vector<uint8_t> SpiBytes(uint32_t offset, size_t length) const;
  unsigned SpiErases() const;
  void SetFlashId(uint8_t ch, uint8_t ce, std::array<uint8_t, 8> id);
  // The flash-ID read of that die fails from now on.
  void FailFlashId(uint8_t ch, uint8_t ce);
  void SetRegister(uint32_t address, uint8_t value);
  void SetThermal(uint16_t tsad, uint8_t op, uint8_t bg, uint8_t bgr);
  // What the tool wrote to controller RAM from `address` on (zeros where it wrote nothing).
  std::vector<uint8_t> Ram(uint32_t address, size_t length) const;
  // The error log the next 06h read hands out (and clears).
  void SetErrorLog(std::vector<uint8_t> log);
  // Reply bytes of a result read (07h, 42h, 44h/51h, 48h, 4Dh, 4Fh, 53h, 05h, 10h, 4Ch).
  void SetReply(uint8_t opcode, std::vector<uint8_t> bytes);
  bool HasReply(uint8_t opcode) const { return replies_.count(opcode) != 0; }
  unsigned GdpInits() const;

  // The system firmware's erase of all data keeps it busy this long; until
  // then the drive does not answer the erase check read.
  void SetEraseAllMs(uint32_t ms);
  // The reply of the erase check read (a sector-carrier read of LBA
  // 0x1234FF alone): nothing while busy, else 0xE5 'Q' 'V'. False when
  // the drive does not answer.
  bool EraseCheckReply(uint8_t* sector, size_t length) const;

 protected:
  bool Execute(VendorCall& call) override;

 private:
  void Restart(Mode target, uint32_t delayMs);
  Mode ModeLocked() const;
  bool Common(VendorCall& call, bool& handled);
  bool Loader(VendorCall& call);
  bool Gdp(VendorCall& call);
  bool Rdt(VendorCall& call);
  void DefectTable(VendorCall& call) const;
  void CodeBlockTable(VendorCall& call) const;
  void FlashModule(VendorCall& call) const;
  bool System(VendorCall& call);
  bool StatusRead(VendorCall& call);
  bool NandCommand(VendorCall& call, bool& handled);
  void StartJob(uint8_t opcode);
  void WriteRam(uint32_t address, const std::vector<uint8_t>& data);
  void ReadRam(uint32_t address, std::vector<uint8_t>& out) const;
  void CopyReply(uint8_t opcode, VendorCall& call) const;

  ControllerModesConfig config_;
  mutable std::mutex mutex_;
  mutable Mode mode_;
  Mode bootTarget_;
  mutable uint64_t bootReadyAt_ = 0;
  unsigned unansweredSinceRestart_ = 0;
  bool channelOpen_ = false;
  NandStore nand_;
  SpiFlash spi_;
  uint8_t lastStatus_ = 0;
  uint8_t second_ = 0;
  unsigned busyPolls_ = 0;
  unsigned jobBusyPolls_ = 0;
  unsigned failStatusReads_ = 0;
  unsigned dropMarks_ = 0;
  unsigned gdpInits_ = 0;
  uint32_t eraseAllMs_ = 1000;
  bool refused_ = false;
  std::set<uint8_t> refusedOpcodes_;
  std::vector<std::vector<uint8_t>> unanswered_;
  uint64_t eraseBusyUntil_ = 0;
  std::map<uint8_t, uint8_t> jobResults_;
  std::map<uint8_t, unsigned> jobsStarted_;
  std::vector<uint64_t> statusReadTimes_;
  std::map<std::pair<uint8_t, uint8_t>, std::array<uint8_t, 8>> flashIds_;
  std::set<std::pair<uint8_t, uint8_t>> failedFlashIds_;
  std::map<uint32_t, uint8_t> registers_;
  std::map<uint64_t, std::vector<uint8_t>> ram_;  // sparse, by 512-byte sector
  std::array<uint8_t, 5> thermal_{};
  std::vector<uint8_t> errorLog_;
  std::map<uint8_t, std::vector<uint8_t>> replies_;
  std::map<std::tuple<uint8_t, uint8_t, uint16_t>, PageFault> pageFaults_;
  std::map<std::tuple<uint8_t, uint8_t, uint16_t>, PageFault> blockFaults_;
  std::map<std::tuple<uint8_t, uint8_t, uint16_t>, std::map<uint32_t, uint8_t>> changedBytes_;
  uint16_t sortMarkPage_ = 2;
  std::map<uint8_t, std::vector<uint8_t>> sortStatusPages_;
  bool SortingFirmware(VendorCall& call);
  bool ReadPageWithFaults(VendorCall& call, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, bool& ok);
};

}  // namespace sim
