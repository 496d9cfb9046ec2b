/*
 * Answers two commands as a power meter would: an arm, which is only logged, and a read, which
 * returns the signature and three ADC counts. Links from Open forward to one shared board, so they
 * see the same readings and event log. A read asks the watched controllers for their last flash
 * operation and picks the counts by it; mutex_ guards the shared state.
 */
#include "sim/PowerBoard.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint8_t kArm[3] = {0xC0, 0xCC, 0xCC};
constexpr uint8_t kRead[3] = {0xC1, 0xA5, 0xB6};
constexpr uint32_t kReplySize = 64;

bool Is(const platform::ScsiCommand& command, const uint8_t (&head)[3]) {
  return command.cdb && command.cdbLen >= 3 && std::memcmp(command.cdb, head, 3) == 0;
}

class BoardLink final : public platform::PassThrough {
 public:
  explicit BoardLink(std::shared_ptr<PowerBoard> board) : board_(std::move(board)) {}
  platform::PassThroughResult execute(const platform::ScsiCommand& command, std::stop_token) override {
    return board_->Execute(command);
  }

 private:
  std::shared_ptr<PowerBoard> board_;
};

}  // namespace

PowerBoard::PowerBoard(std::array<uint8_t, 4> signature) : signature_(signature) {}

void PowerBoard::Watch(std::shared_ptr<ControllerModel> controller) {
  std::lock_guard lock(mutex_);
  // Held weakly, so watching does not keep a controller alive; LastOp skips the ones that are
  // gone.
  watched_.push_back(controller);
}

void PowerBoard::SetReading(PowerOp op, std::array<uint16_t, 3> counts) {
  std::lock_guard lock(mutex_);
  readings_[op] = counts;
}

void PowerBoard::BreakSignature() {
  std::lock_guard lock(mutex_);
  broken_ = true;
}

std::string PowerBoard::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// The newest flash operation of the watched drives: the board sits on the
// supply of the drive being measured, and only one is measured at a time.
PowerOp PowerBoard::LastOp() const {
  // Runs with mutex_ already held by Execute, so it must not lock it again. Drives are asked in
  // watch order and the first with a nonzero number decides: program 12, read 9, erase 15 fails
  // the first two tests and gives Erase.
  for (const auto& weak : watched_) {
    auto controller = weak.lock();
    if (!controller) continue;
    const uint64_t program = controller->LastCallNumber(0x60), read = controller->LastCallNumber(0x61),
                   erase = controller->LastCallNumber(0x8B);
    if (program > read && program > erase) return PowerOp::Program;
    if (read > erase) return PowerOp::Read;
    if (erase) return PowerOp::Erase;
  }
  return PowerOp::Idle;
}

platform::PassThroughResult PowerBoard::Execute(const platform::ScsiCommand& command) {
  std::lock_guard lock(mutex_);
  platform::PassThroughResult r;
  if (Is(command, kArm) && command.dir == platform::Direction::None) {
    events_ += 'A';
    return r;
  }
  if (Is(command, kRead)) {
    if (command.dir != platform::Direction::FromDevice || command.len == 0) return r;
    events_ += 'R';
    uint8_t reply[kReplySize] = {};
    if (!broken_) std::copy(signature_.begin(), signature_.end(), reply);
    auto it = readings_.find(LastOp());
    const std::array<uint16_t, 3> counts = it != readings_.end() ? it->second : std::array<uint16_t, 3>{};
    for (int i = 0; i < 3; ++i) {
      // Each count is little-endian in a 4-byte slot from byte 4: 0x0123 on channel B puts 0x23 at
      // 8 and 0x01 at 9.
      reply[4 + 4 * i] = static_cast<uint8_t>(counts[i]);
      reply[5 + 4 * i] = static_cast<uint8_t>(counts[i] >> 8);
    }
    std::memcpy(command.data, reply, std::min(command.len, kReplySize));
    return r;
  }
  r.status = platform::kStatusCheckCondition;
  r.driverStatus = platform::kDriverSense;
  return r;
}

std::unique_ptr<platform::PassThrough> PowerBoard::Open() {
  // shared_from_this needs the board to be owned by a shared_ptr; the link then keeps it alive.
  return std::make_unique<BoardLink>(shared_from_this());
}

}  // namespace sim
