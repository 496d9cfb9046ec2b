#pragma once
// The block budget of the capacity planner: what the firmware needs of each
// die besides data, and the data block units the chosen capacity needs. The
// capacity check of a run and the table builder compare a drive's usable
// block units with them. (The texts the run sends with the firmware, the
// tool and GDP versions and START's time, are gMpRunTexts of QVLib.)
#include <cstdint>

struct AP_OtSet_t {
  uint16_t wFwNeedBU = 0;          // system plus fixed-SLC block units of a die
  uint32_t dwTotalNeedDataBU = 0;  // data block units of the capacity
};

// Written by the planner on the UI thread; a run reads it after START.
extern AP_OtSet_t AP_OtSet;
