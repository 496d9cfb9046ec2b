#pragma once
// A bound field by its record's field table and name, for the binding rows'
// tables: a name the table lacks stops the build.
#include <string_view>

#include "run/settings/BindingRows.h"
#include "settings/ApIniStateFields.h"
#include "settings/RecordFields.h"

namespace boundfields {

consteval BoundField Ini(std::string_view name) {
  const ApIniField f = ApIniFieldNamed(name);
  // Two unused bytes stand before the float.
  if (f.kind == ApIniKind::PaddedFloat) return {BindRecord::IniState, f.offset + 2, 4};
  return {BindRecord::IniState, f.offset, f.bytes};
}
// Element `k` of an array field (the whole field for k 0 of a plain one).
consteval BoundField Rdt(std::string_view name, uint32_t k = 0) {
  const ApIniField f = settings::RecordFieldNamed(settings::kRdtParamFields, name);
  if (f.bytes == f.elementBytes) return {BindRecord::RdtParam, f.offset, f.bytes};
  return {BindRecord::RdtParam, f.offset + k * f.elementBytes, f.elementBytes};
}
consteval BoundField FwSet(std::string_view name, uint32_t k = 0) {
  const ApIniField f = settings::RecordFieldNamed(settings::kFwSetFields, name);
  if (f.bytes == f.elementBytes) return {BindRecord::FwSet, f.offset, f.bytes};
  return {BindRecord::FwSet, f.offset + k * f.elementBytes, f.elementBytes};
}

}  // namespace boundfields
