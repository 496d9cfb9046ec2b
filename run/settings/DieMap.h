#pragma once
// The die map of the Device page and the CH/CE maps of the RD page: what a
// die box, a CE row button, a map click and the die map's Save do to the
// settings, in their order. The window hands in its controls through the
// step interfaces below; the rules are plain functions.
#include <cstdint>
#include <string>

#include "settings/DieRemap.h"

struct AP_INIState_t;
struct AP_FwSet_t;

inline constexpr int kDieMapChannels = 4, kDieMapBanks = 8, kDieMapLuns = 4;
inline constexpr uint8_t kNoDie = 0xFF, kDieOff = 0xEE;

// g_bDieMapUnsaved (settings/DieRemap.h) is 1 while the die map was edited
// and not yet saved: START refuses and the capacity planner skips its upper
// bound meanwhile.

// A die box changed: the die's value from the physical map when ticked,
// switched off when not. Marks the map unsaved.
void DieBoxChanged(AP_INIState_t& s, int channel, int bank, bool checked);

// The code-block threshold that EnAutoGet_CBTh derives from the die count.
uint8_t AutoCbThreshold(uint8_t dies, bool qdp);

// The IDEMA capacity a map click shows: a fraction of the die capacity for
// pseudo-SLC (a quarter for four bits a cell, else a third), else all of it.
float MapClickCapacity(float dieCapacity, bool pureSlc, uint8_t cellType);

// "%4.1f" of a capacity, as the capacity edit shows it.
std::string CapacityEditText(float gb);

// What the CE row buttons touch: the die boxes of a CE row ("V" ticks the
// die and its LUNs, clear unticks the die and all four LUNs); a channel
// without that die is left alone.
class DieRowControls {
 public:
  virtual ~DieRowControls() = default;
  virtual void SetDieBox(int channel, int bank, bool checked) = 0;
  virtual void SetLunBox(int channel, int bank, int lun, bool checked) = 0;
};
void CeRowTick(const AP_INIState_t& s, int bank, DieRowControls& controls);
void CeRowClear(const AP_INIState_t& s, int bank, DieRowControls& controls);

// The CH/CE map click's outside steps, in the order it calls them.
class MapClickSteps {
 public:
  virtual ~MapClickSteps() = default;
  virtual bool ChannelBox(int channel) = 0;  // CHMAPc_CB ticked
  virtual bool BankBox(int bank) = 0;        // CEMAPe_CB ticked
  virtual void Message(const std::string& text) = 0;
  virtual void FlashInfoChange() = 0;
  virtual uint8_t CellType() = 0;  // of the part applied again
  virtual void UpdateStruct2UI() = 0;
  virtual void ShowCapacity(const std::string& text) = 0;
  virtual void CalcCapacity() = 0;
  virtual void BinFileChk() = 0;
};
// The maps into the settings; without a ticked channel or CE the operator
// hears why and nothing else runs. Otherwise the part is applied again,
// the threshold derived, the controls refilled and the capacity figures
// worked out anew. g_bDieMapUnsaved is held at 1 meanwhile (so the planner
// takes a capacity above the part's) and cleared at the end.
void RunMapClick(AP_INIState_t& s, MapClickSteps& steps);

// The LUN word of one channel: bit e*4 + l for each ticked LUN box.
class LunBoxes {
 public:
  virtual ~LunBoxes() = default;
  virtual bool Ticked(int channel, int bank, int lun) = 0;
};
uint32_t LunWord(LunBoxes& boxes, int channel);

// The die map's Save, its outside steps in the order it calls them.
class DieMapSaveSteps : public LunBoxes {
 public:
  virtual int TmcTypeIndex() = 0;  // SelectTMCType_CB's item
  virtual void SetDieReMapPara() = 0;
  virtual void ReadParaIni() = 0;
  virtual void ShowCapacity(const std::string& text) = 0;
  virtual void CalcCapacity() = 0;
  virtual void ShowTmcType(int index) = 0;  // the combo shows it, TMC.ini is read
  virtual void ShowTmcNote() = 0;
  virtual void Message(const std::string& text) = 0;
};
// Builds the die tables, re-reads the PARA section of the new LUN count,
// recomputes the capacity figures, puts the operator's TMC type back and,
// unless the defect ratio came out above 1000 per mille, stores the LUN
// map. `keepCapacityEdit`: the earlier edition leaves the capacity edit as
// it is before the recalculation.
void RunDieMapSave(AP_INIState_t& s, AP_FwSet_t& fw, DieMapSaveSteps& steps, bool keepCapacityEdit);
