#pragma once
// The Flash Setting page's timing type choice (SelectTMCType_CB) without
// widgets: the timing section it needs, the default NAND command bin it
// checks, and its steps in order through a small interface the window (or
// a test) provides.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d" of the timing type and the
// interface class.
std::string TmcSectionName(int timingMode, int interfaceClass);

// The default command bin of a part, relative to the program folder:
// BIN\<bin type>\<op type %03d>_<clock>\<bin type>_<op type %03d>_<DEFAULTCmd>,
// the bin type being the first four characters of the part's unique name.
std::string DefaultCommandBinName(std::string_view uniName, uint8_t opCmdType, uint16_t tmcClock, std::string_view defaultCmd);
// That file in the program folder, found ignoring case; nothing when the
// names would leave the folder.
std::optional<std::filesystem::path> DefaultCommandBinPath(const std::filesystem::path& programFolder,
                                                           std::string_view uniName, uint8_t opCmdType,
                                                           uint16_t tmcClock, std::string_view defaultCmd);

class TmcTypeSteps {
 public:
  virtual ~TmcTypeSteps() = default;
  virtual bool SectionExists(const std::string& section) = 0;  // in the TMC.ini text last loaded
  virtual void ReadTmc() = 0;                                   // ReadTMCIni with the kept path
  virtual void SelectFirstType() = 0;                           // the combo shows item 0
  virtual void ShowNote() = 0;                                  // TMCNote_String shows TMCNote
  // The default command bin of the records as they are now (after ReadTmc);
  // nothing when it is missing or would leave the program folder. `shown`
  // receives the full path looked for.
  virtual bool CommandBinExists(std::string& shown) = 0;
  virtual void Message(const std::string& text) = 0;     // a plain box
  virtual void ErrorBox(const std::string& text) = 0;    // titled "Error", error icon
  virtual void BinFileCheck() = 0;
};

// The timing type choice: stores the item's index as the timing type
// (`timingMode`, one byte), checks its section, reads TMC.ini and checks the
// default command bin; a missing section or bin sets the type back to 0.
// The firmware bin check runs last whatever happened.
void SelectTMCType(int itemIndex, uint8_t& timingMode, uint8_t interfaceClass, TmcTypeSteps& steps);
