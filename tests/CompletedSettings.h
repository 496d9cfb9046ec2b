#pragma once
// Settings files for tests that care about a few keys: every section and key
// the program always writes that the text lacks is added with its default,
// so the load takes the file as whole (a cut or sparse file gets a box).
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "settings/Edition.h"
#include "settings/IniEngine.h"
#include "settings/SectionIo.h"

inline std::string DefaultValueText(const settings::KeyRow& row) {
  const int64_t def =
      row.earlierDef && settings::CurrentEdition() == settings::Edition::Earlier ? *row.earlierDef : row.def;
  char text[32];
  switch (row.kind) {
    case settings::KeyKind::Int: std::snprintf(text, sizeof text, "%" PRId64, def); return text;
    case settings::KeyKind::Hex: std::snprintf(text, sizeof text, "0x%" PRIX64, def); return text;
    case settings::KeyKind::Int64: std::snprintf(text, sizeof text, "%" PRIu64, static_cast<uint64_t>(def)); return text;
    default: return row.defText;
  }
}

// `text` (its line ends kept as CR LF) with the missing keys added. It goes
// through the INI engine, whose tool text and work copy are put back after.
inline std::string CompletedSettingsText(const std::string& text) {
  const std::string tool(IniTextOf(IniText::Tool)), work(IniTextOf(IniText::Work));
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("peltrix-completed-" + std::to_string(::getpid()) + ".ini");
  auto load = [&scratch](const std::string& bytes) {
    std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
    IniLoadFile(scratch);
    std::filesystem::remove(scratch);
  };
  load(text);
  for (settings::Section section : settings::kAllSections)
    for (const settings::KeyRow* row : settings::AlwaysWrittenRows(section))
      if (!IniGetValueText(row->sectionText, row->key)) IniSetString(row->sectionText, row->key, DefaultValueText(*row));
  std::string completed = IniWorkDiskBytes();
  load(tool);
  IniSetWorkText(work);
  return completed;
}
