/*
 * Gives a test its own zeroed records instead of the program's globals and turns a step's name
 * into its list position, so that two positions can be compared for order.
 */
#pragma once
// Zeroed records for the binding's tests, and where a step stands in a list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings/BindingRows.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

struct Records {
  std::unique_ptr<AP_INIState_t> settings = std::make_unique<AP_INIState_t>();
  AP_RDT_Param_t rdt{};
  AP_FwSet_t fwSet{};
  AP_Flash_t flash{};
  AP_DevSet_t devSet{};
  std::string profile, dpd;
  Records() { std::memset(settings.get(), 0, sizeof *settings); }
  // The result points into this object, which must outlive it.
  BindingRecords View() { return {settings.get(), &rdt, &fwSet, &flash, &profile, &dpd, &devSet}; }
};

inline int At(const std::vector<BindingStep>& steps, std::string_view name) {
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].name == name) return static_cast<int>(i);
  // -1 is lower than any real index, so the failure is recorded here.
  ADD_FAILURE() << name << " is in no step";
  return -1;
}
