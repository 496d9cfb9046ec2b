/*
 * Replaces a real window behind the BindingView interface, so that code working through the
 * interface can be run and its outcome read back from plain data. A test adds its controls first,
 * since most reads and writes go through At, which throws for a name that was not added. One list
 * of entries and one background counter serve the whole view, whatever control name a call passes.
 */
#pragma once
// A window of named controls for the binding's tests without widgets.
#include <map>
#include <stdexcept>
#include <string>

#include "run/settings/BindingView.h"

// A window of named controls: texts, marks, indexes; radio buttons of one
// trio clear each other.
class FakeView : public BindingView {
 public:
  struct Control {
    std::string text;
    bool checked = false, visible = true, enabled = true, down = false;
    int index = -1;
    int group = -1;  // radio buttons of one group
    std::string caption;
  };
  // The std::less<> comparator lets find and count take a string_view without building a string
  // first.
  std::map<std::string, Control, std::less<>> controls;
  ListEntries list;
  int backgrounds = 0;

  Control& Add(const std::string& name) { return controls[name]; }
  // FunCheckListBox counts as present without being added; At still throws for it until it is.
  bool Has(std::string_view name) const override { return controls.count(name) || name == "FunCheckListBox"; }
  std::string Text(std::string_view name) const override { return At(name).text; }
  void SetText(std::string_view name, const std::string& text) override { At(name).text = text; }
  bool Checked(std::string_view name) const override { return At(name).checked; }
  void SetChecked(std::string_view name, bool on) override {
    Control& c = At(name);
    // Only switching on clears the group, and before c itself is set, because c is in that group
    // too. Group -1 clears nothing.
    if (on && c.group >= 0)
      for (auto& [n, other] : controls)
        if (other.group == c.group) other.checked = false;
    c.checked = on;
  }
  int ItemIndex(std::string_view name) const override { return At(name).index; }
  void SetItemIndex(std::string_view name, int index) override { At(name).index = index; }
  void SetDown(std::string_view name, bool down) override { At(name).down = down; }
  void SetVisible(std::string_view name, bool on) override {
    // A name that was not added is ignored here, unlike in SetText or SetDown, which throw.
    if (controls.count(name)) At(name).visible = on;
  }
  void SetEnabled(std::string_view name, bool on) override {
    if (controls.count(name)) At(name).enabled = on;
  }
  void SetCaption(std::string_view name, const std::string& caption) override { At(name).caption = caption; }
  void ShowBackground() override { ++backgrounds; }
  ListEntries ListItems(std::string_view) const override { return list; }
  void SetListItems(std::string_view, const ListEntries& entries) override { list = entries; }

  Control& At(std::string_view name) const {
    auto it = controls.find(name);
    if (it == controls.end()) throw std::logic_error("no control " + std::string(name));
    return const_cast<Control&>(it->second);
  }
};

