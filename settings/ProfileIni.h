#pragma once
// TIniFile: the profile-INI class for the flash setting file, Style.cs,
// ORVSSD.log and single keys of the tool settings file. It behaves like the
// operating system's profile files that these files come from:
// - section and key names match ignoring ASCII case;
// - names and values are trimmed of blanks and tabs; a value wrapped in one
//   pair of matching quotes loses them; CRs at a line's end (a file whose
//   line ends were converted twice) are no part of it;
// - a key line splits at its first "="; the first section of a name and the
//   first key of a name in it answer lookups;
// - a value is returned as stored; the default only when the key is missing.
// Writes change the text in memory; UpdateFile() saves it through an atomic
// replace. Lines the class does not understand (comments, junk) and the
// file's line ends (CR LF or LF) are kept as they were.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"

class TIniFile {
 public:
  // Reads the file when it exists; a missing file reads as empty and is
  // created by the first UpdateFile(). One larger than `maxBytes` is not
  // read: it is Unreadable.
  explicit TIniFile(std::filesystem::path path, uint64_t maxBytes = platform::kNoSizeLimit);

  const std::filesystem::path& FileName() const { return path_; }
  // Ok, Missing or Unreadable, as the constructor found the file.
  platform::ReadStatus LoadStatus() const { return loadStatus_; }
  // Why it was not read: a sentence naming the file (empty when read).
  const std::string& LoadError() const { return loadError_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal, or hexadecimal with a "0x", "0X" or "$" prefix; the default for
  // a missing key and for text that is not such a number.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order (each once); key names of one section.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;

  // False, and nothing changes, when the line could not be read back as
  // written: a CR or LF anywhere, a "]" in the section, a "=" in the key, or
  // an empty section or key.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // Saves the text (atomically) when anything was written since the load.
  platform::WriteResult UpdateFile();
  bool Modified() const { return modified_; }

  // The whole text as it would be saved.
  std::string Text() const;
  // Replaces the text (tests, fuzzing, and callers that hold the bytes).
  void SetText(std::string_view text);

 private:
  struct Range { size_t header; size_t end; };  // line indexes: header, one past the section

  bool FindSection(std::string_view section, Range& range) const;
  bool FindKey(const Range& range, std::string_view key, size_t& line) const;
  std::string NewLine() const { return crlf_ ? "\r\n" : "\n"; }

  std::filesystem::path path_;
  platform::ReadStatus loadStatus_ = platform::ReadStatus::Missing;
  std::string loadError_;
  std::vector<std::string> lines_;  // without their line ends
  bool crlf_ = true;
  bool finalNewLine_ = true;
  bool modified_ = false;
};
