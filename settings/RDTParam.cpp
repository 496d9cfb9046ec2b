#include "settings/RDTParam.h"

#include <cstring>

// A port never judged by Scan Sort Result reads 0xFF, not a pass.
AP_RDT_Param_t AP_RDT_Param = [] {
  AP_RDT_Param_t r{};
  std::memset(r.SortScanStatus, 0xFF, sizeof r.SortScanStatus);
  return r;
}();
