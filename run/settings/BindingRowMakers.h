#pragma once
// Row makers the page tables share: a control, its record field and how each
// of the two copies treats it.
#include <string_view>

#include "run/settings/BindingRows.h"
#include "run/settings/BindingView.h"

namespace rowmakers {

inline BindingRow Check(std::string_view control, BoundField field) {
  return {control, field, FieldWidth::U8, BindWord::Check, BindWord::Check};
}
inline BindingRow Int(std::string_view control, BoundField field, FieldWidth width) {
  return {control, field, width, BindWord::Int, BindWord::Int};
}
// Shown as `int`; the copy into the record is a step of its own.
inline BindingRow Shown(std::string_view control, BoundField field, FieldWidth width) {
  return {control, field, width, BindWord::None, BindWord::Int};
}

inline bool CheckedIn(BindingView& view, std::string_view name) { return view.Has(name) && view.Checked(name); }

}  // namespace rowmakers
