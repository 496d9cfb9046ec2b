#pragma once
// What the settings binding asks of a window, control by control name. Texts
// are the controls' texts in the one 8-bit character set of the settings
// files. A control the window lacks reads as absent and is passed over.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class BindingView {
 public:
  virtual ~BindingView() = default;

  virtual bool Has(std::string_view name) const = 0;
  virtual std::string Text(std::string_view name) const = 0;
  virtual void SetText(std::string_view name, const std::string& text) = 0;
  virtual bool Checked(std::string_view name) const = 0;
  // Runs the box's handler when its state changes.
  virtual void SetChecked(std::string_view name, bool checked) = 0;
  // Combo boxes and radio groups; -1 when nothing is selected.
  virtual int ItemIndex(std::string_view name) const = 0;
  // A radio group runs its handler when its index changes; a combo box
  // runs none.
  virtual void SetItemIndex(std::string_view name, int index) = 0;
  // A tool-bar speed button set down or up; no handler runs.
  virtual void SetDown(std::string_view name, bool down) = 0;
  virtual void SetVisible(std::string_view name, bool visible) = 0;
  virtual void SetEnabled(std::string_view name, bool enabled) = 0;
  virtual void SetCaption(std::string_view name, const std::string& caption) = 0;
  // The port area's background text and colours, as the settings give them.
  virtual void ShowBackground() {}

  // The check list: its entries with their check marks, replaced whole
  // (its check handler does not run).
  using ListEntries = std::vector<std::pair<std::string, bool>>;
  virtual ListEntries ListItems(std::string_view name) const = 0;
  virtual void SetListItems(std::string_view name, const ListEntries& entries) = 0;
};
