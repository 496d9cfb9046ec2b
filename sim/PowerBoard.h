#pragma once
// The simulated power-meter board: a second USB device of the station that
// answers the arm and read commands. Its readings follow the last flash
// operation of the drive it watches (program 60h, read 61h, erase 8Bh),
// so that thresholds can be exercised.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PassThrough.h"
#include "sim/ControllerModel.h"

namespace sim {

enum class PowerOp { Idle, Program, Read, Erase };

class PowerBoard : public std::enable_shared_from_this<PowerBoard> {
 public:
  explicit PowerBoard(std::array<uint8_t, 4> signature);

  // The drives whose operations the readings follow.
  void Watch(std::shared_ptr<ControllerModel> controller);
  // ADC counts of channels A, B and C while the last operation was `op`.
  void SetReading(PowerOp op, std::array<uint16_t, 3> counts);
  void BreakSignature();  // every later reply lacks the signature

  platform::PassThroughResult Execute(const platform::ScsiCommand& command);
  std::unique_ptr<platform::PassThrough> Open();

  // 'A' for each arm, 'R' for each read with data, in order.
  std::string Events() const;

 private:
  PowerOp LastOp() const;

  mutable std::mutex mutex_;
  std::array<uint8_t, 4> signature_;
  bool broken_ = false;
  std::vector<std::weak_ptr<ControllerModel>> watched_;
  std::map<PowerOp, std::array<uint16_t, 3>> readings_;
  std::string events_;
};

}  // namespace sim
