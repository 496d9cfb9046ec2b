#pragma once
// Values a run's worker learns about its own drive that the settings record
// holds once for every port: the controller stepping, the switch-off of the
// dummy bins for that stepping, the model number inherited from the drive,
// and the sorting result blocks found on it. Each port keeps its own here
// while the run lasts, so one drive never decides another drive's download;
// the device procedures of a port read the port's value (falling back to the
// settings record), and after the join MergePortRunValues writes them into
// the record in port order, as the last port to finish a sequential run
// would have left them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "QVLib/channel/PortInstance.h"

using SortResultBlocks = std::array<std::array<uint16_t, 16>, 4>;  // [channel][bank slot]

struct PortRunValues {
  std::optional<uint8_t> chipRevision;
  bool dummyBinsOff = false;
  std::optional<std::string> modelNum;  // at most 40 characters
  std::optional<SortResultBlocks> sortResultBlocks;
  uint8_t rwTestStep = 0;  // the step the R/W test last reached on this drive
  // Why a procedure stopped on a file of the station's own it could not
  // write (a full disk): the station's fault, not the drive's. Empty: none.
  std::string stationFault;
};

// Clears every port's values (the start of a run).
void ResetAllPortRunValues();
void ResetPortRunValues(int port);
PortRunValues PortRunValuesOf(int port);

void SetPortChipRevision(int port, uint8_t revision);
void SetPortDummyBinsOff(int port);
void SetPortModelNum(int port, const std::string& model);
void SetPortSortResultBlocks(int port, const SortResultBlocks& blocks);
void SetPortRwTestStep(int port, uint8_t step);
void SetPortStationFault(int port, const std::string& why);

// What a procedure of `port` uses: the port's value when the run set one,
// else the settings record's.
uint8_t ChipRevisionFor(int port);
bool WriteDummyBinFor(int port);
bool Write8KpageDummyBinFor(int port);
std::string ModelNumFor(int port);
SortResultBlocks SortResultBlocksFor(int port);

// Writes the values of ports 0 .. ports-1 into the settings record (and the
// model into the device settings), port by port in order, each port's after
// the settings fields its worker changed in its own copy (MergePortSettings).
// Call after every worker has ended.
void MergePortRunValues(int ports);
