#pragma once
// One drive's sorting result as the RDT detail window shows it: the die
// records, result blocks, bad-block counts, ECC statistics, list rows, memo
// and trace lines. The result reader fills a read-out on a worker; the window
// only renders it. No widget here.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Colours the window's lights, labels and cells take; the window maps them
// to its palette. Normal: the control's own colour.
enum class RdtColour { Normal, Silver, Red, Yellow, Green, InfoBk, Black, White };

inline constexpr int kRdtUiDies = 256;
inline constexpr int kRdtEccTabs = 16;
inline constexpr int kRdtMaxBlocks = 8192;        // MAX_BLKNUM
inline constexpr int kRdtEccScratchBytes = 8208;  // block bytes plus one row
inline constexpr uint8_t kEccNoBlock = 250;       // scratch filler past a die's blocks

// A die's record, at bank x channels + channel of its result-block position.
struct RdtUiDieRecord {
  uint8_t uiChannel = 0, uiBank = 0, lun = 0;
  uint8_t result = 0;  // 0 passed; bit 7 not finished
  uint16_t totalBad = 0, eccFails = 0, programFails = 0, eraseFails = 0, factoryBad = 0;
  std::array<uint16_t, 4> planeBad{};
};

// One ECC tab's die: the highest error-bit count of every block and their
// histogram; shown only once the reader filled it.
struct RdtEccTab {
  bool filled = false;
  std::string caption;  // "C%d/ B%d(%d)"
  std::vector<uint8_t> blocks;  // at least 16 x ((shown + 16) / 16) bytes
  uint16_t shown = 0;           // blocks shown in the grid
  std::array<uint16_t, 256> bins{};
  uint8_t maxErrorBit = 0;
  uint16_t mostFrequentBin = 0;
};

struct RdtEccStat {
  std::array<RdtEccTab, kRdtEccTabs> tabs;
  // Of the die filled last.
  uint8_t maxErrorBit = 0;
  uint16_t mostFrequentBin = 0;
  uint8_t lowestNonZeroBin = 0;
};

using RdtRow = std::vector<std::string>;

struct RdtReadout {
  std::array<RdtUiDieRecord, kRdtUiDies> RdtUiDieResult{};
  uint16_t wUiRsltBlk[4][16] = {};
  bool bRdtModeDrive = false, bGdpModeDrive = false;
  uint8_t bMaxLun0Bank = 0;
  bool bDriveLevelMode = false, bMarkWorstCe = false;
  uint8_t bCurLun = 0;  // the LUN of the last die handled
  std::string sReportDir, sReportSN;  // the folder ends with '/'
  RdtEccStat eccStat;
  uint32_t dwAllBBCnt[8][4][8] = {}, dwFactoryBBCnt[8][4][8] = {};
  uint32_t dwAllBBSum[4][8] = {}, dwFactoryBBSum[4][8] = {};
  // By control name: labeled edit texts, memo lines, list rows, light colours.
  std::map<std::string, std::string> editTexts;
  // Plain labels (the die boxes' message labels) and group captions.
  std::map<std::string, std::string> labelTexts;
  std::map<std::string, std::string> groupCaptions;
  std::map<std::string, std::vector<std::string>> memoLines;
  std::map<std::string, std::vector<RdtRow>> listRows;
  std::map<std::string, RdtColour> lights;
  std::vector<std::string> traceLines;  // RRT_Memo, one line each
  // What keeps the read-out from being the drive's whole result, a line
  // each: the die map refused, a die passed over, a file of the tree not
  // written. A reader that ends with any of these returns false.
  std::vector<std::string> notWhole;
  // Why no serial number was found, where a page of that search could not
  // be read (its command or its status read failed), a line each; empty
  // once a serial number is found.
  std::vector<std::string> noSerialWhy;
  // The serial number was read, but the report tree could not be made (a
  // folder or its marker refused), and the reader told so in an "Error" box
  // naming the folder, the reason and the mend: the window adds no box.
  bool treeRefusedTold = false;
  // Compare tables cleared to the last die's size (0: left as they are).
  uint16_t compareClearBlocks = 0;
};

// What the window hands the reader besides the read-out: a stop it sets on
// close, and the progress it shows (0-100).
struct RdtReadControl {
  std::atomic<bool> stop{false};
  std::atomic<int> progress{0};
};

// The result reader: fills `out` for the 0-based port; true only for the
// drive's whole result: false when it found no serial number, could not make
// the report folder, was stopped, or left something out (`notWhole` says
// what). Runs on a worker.
using RdtResultReader = std::function<bool(int port, RdtReadout& out, RdtReadControl& control)>;

// Runs the installed reader.
bool ReadRdtResult(int port, RdtReadout& out, RdtReadControl& control);
// Installs a reader; an empty one restores the stand-in below.
void SetRdtResultReader(RdtResultReader reader);

// The stand-in reader until the full reader lands: it hands out the read-out
// prepared here (for the port it names) and answers false when none is.
void PrepareRdtReadout(int port, RdtReadout readout);
void ForgetPreparedRdtReadouts();

// The CE/CH bad-block list: always four rows "CH0".."CH3" of eight "%d".
// `lun` 0-7 picks that LUN, -1 the sums; `factory` the factory counts.
std::vector<RdtRow> CeChRows(const RdtReadout& r, bool factory, int lun);

// Blocks per die: the part's blocks per CE over its LUNs, plus its extended blocks.
uint32_t RdtBlocksPerDie();
