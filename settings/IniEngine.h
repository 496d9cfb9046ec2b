#pragma once
// The program's own INI text engine.
//
// Whole setting files are held as plain text in six fixed buffers: the tool
// settings text (ZARODU.ini or any file loaded as tool settings), its work
// copy, and the read-only TMC, memory, PARA and DRAM texts. Lookups find
// their section through an index of the header lines and their key through
// an index of the section's lines, both built once per text; a set rebuilds
// the tool text with the one line changed (a batch of sets rebuilds it once)
// and leaves the work copy equal to it; a save writes the work copy.
//
// Text form: lines end with LF in memory and CR LF on disk; every other byte
// is kept as it is (no locale or code page conversion). A text ends at its
// first NUL, and every byte after it up to the end of its buffer is zero,
// because the drive page writers copy the whole 16,384-byte tool text.
//
// Matching is case-sensitive. A lookup searches only the first header of its
// section and stops at the next line that begins with "[". A key matches
// only the line that starts with exactly that key, followed by optional
// blanks and "="; the value is everything after that first "=". CR bytes
// are ignored wherever they stand in a line. Lines, section names and digit
// runs have no length limit of their own: lines are read in place, never
// copied into a fixed line buffer, so the only bound is the text's size.
//
// Threads: the engine belongs to the UI thread. Loads, lookups, sets and
// saves share the buffers without a lock and must not run concurrently or
// inside one another. The one exception is IniCopyToolText, which any
// thread (a run worker writing the settings page to a drive) may call: it
// and every change of the tool text take a small lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "platform/AtomicFile.h"

// The six texts. A lookup names the one it reads.
enum class IniText { Tool, Work, Tmc, Mem, Para, Dram };

inline constexpr size_t kIniToolTextSize = 16384;  // tool text and work copy
inline constexpr size_t kIniAuxTextSize = 163840;  // TMC, mem, PARA, Dram
// The longest text a buffer takes with its terminator behind it.
inline constexpr size_t kIniToolTextLimit = kIniToolTextSize - 1;
inline constexpr size_t kIniAuxTextLimit = kIniAuxTextSize - 1;

enum class IniLoadResult {
  Loaded,      // the text now holds the file
  Missing,     // no such file: the text is now empty (every lookup yields its default)
  Unreadable,  // the file exists but can't be read, or holds a NUL byte
  TooLong,     // the file does not fit its buffer
  NoSection,   // read, but it lacks the section it must have (an empty file, a cut copy)
  ByteOrderMark,  // read, but it begins with a UTF-8 byte-order mark, which hides its first header
};

// --- loading -------------------------------------------------------------
// Files are read as bytes with CR LF taken as LF. A file longer than its
// buffer is refused as a whole, never cut.
//
// The tool text: Loaded and Missing replace it (Missing with the empty text)
// and set the work copy equal to it. Unreadable and TooLong leave both texts
// as they were, so a later save can't write defaults over a file that
// merely failed to load; the reason is logged.
IniLoadResult IniLoadFile(const std::filesystem::path& path);
// The same for a file that must hold a "[requiredSection]" header: one that
// lacks it (empty, or a copy cut short) is refused as NoSection, and one
// that begins with a UTF-8 byte-order mark as ByteOrderMark; both leave
// both texts as they were, like an unreadable one. A section header that
// appears a second time is logged once per name with its line number.
// `why` receives a sentence naming the file and the reason of any result but
// Loaded.
IniLoadResult IniLoadFile(const std::filesystem::path& path, std::string_view requiredSection,
                          std::string* why = nullptr);
// Why the tool text would refuse `path` for its size alone, from its size
// on disk without reading it; nothing when it may fit.
std::optional<std::string> IniToolFileSizeRefusal(const std::filesystem::path& path);

// The read-only texts: true when the file was read. On any failure the
// text is left empty (a stale text of another file is worse than none);
// Unreadable and TooLong are logged with their reason.
bool IniLoadTMCFile(const std::filesystem::path& path);
bool IniLoadMemFile(const std::filesystem::path& path);
bool IniLoadParaFile(const std::filesystem::path& path);
bool IniLoadDramFile(const std::filesystem::path& path);
// The same with the result; `which` must not be Tool or Work. `why`
// receives a sentence naming the file and the reason of any result but
// Loaded.
IniLoadResult IniLoadAuxFile(IniText which, const std::filesystem::path& path, std::string* why = nullptr);

// --- lookups ---------------------------------------------------------------
// True when any line opens a section ("[" first): a text without one (an
// empty file, text of another kind) answers every lookup with its default.
bool IniHoldsAnySection(IniText which);
// "[section]", the header line of a section. Built by appending: the
// literal + std::string form trips GCC 12's -Wrestrict in optimised builds.
std::string IniSectionHeader(std::string_view section);
// True when a line is exactly "[section]".
bool IniSectionExists(std::string_view section, IniText which = IniText::Tool);

// Decimal: missing key or empty value gives `def`; otherwise an optional
// "-" and the run of digits that follows, kept to its low 32 bits. A value
// that starts with anything else (a blank, a letter, "0x") reads as 0.
int32_t IniGetInt(std::string_view section, std::string_view key, int32_t def, IniText which = IniText::Tool);

// Hexadecimal with a lower-case "0x" prefix: missing key gives `def`; a value
// without that prefix (empty, "1E", "0X1E") reads as 0.
uint32_t IniGetHex(std::string_view section, std::string_view key, uint32_t def, IniText which = IniText::Tool);

// Unsigned decimal of the tool text: missing key or empty value gives `def`;
// a value that starts with anything but a digit reads as 0.
uint64_t IniGetInt64(std::string_view section, std::string_view key, uint64_t def);

// The value text of a key as the lookups see it (CR bytes dropped), or
// nothing when the key is missing. The checks of stored numbers use it.
std::optional<std::string> IniGetValueText(std::string_view section, std::string_view key,
                                           IniText which = IniText::Tool);

// The same for a text that is none of the six (a file's bytes as read, CR LF
// line ends allowed), by the same rules; unindexed, for a look at one key.
std::optional<std::string> IniValueInText(std::string_view text, std::string_view section, std::string_view key);

// IniGetInt, IniGetInt64 and IniGetHex of a value text as IniGetValueText
// gave it (nothing: the key is missing). A load that has checked the text
// reads its number from it instead of finding the key again.
int32_t IniIntOfValue(const std::optional<std::string>& value, int32_t def);
uint64_t IniInt64OfValue(const std::optional<std::string>& value, uint64_t def);
uint32_t IniHexOfValue(const std::optional<std::string>& value, uint32_t def);

// Copies the value into out[0..size), at most size - 1 characters, and zeroes
// the rest of the field; an empty value gives the empty text. A missing key
// copies `def` as a fixed-width field instead: zero-filled when shorter than
// size, otherwise its first `size` characters with no terminator (the 8-byte
// package identifier is such a field). Returns the length of the text in the
// field (size when it holds no terminator).
size_t IniGetString(std::string_view section, std::string_view key, std::string_view def, char* out, size_t size,
                    IniText which = IniText::Tool);

// --- setters (tool text) -------------------------------------------------
// Replaces the first "key=" line of the section's first header, or inserts
// "key=value" where the section ends (before its closing empty line, or
// before the next header when no empty line comes first, or at the end of
// the text), or appends an empty line, the header and the key line when the
// section is missing. Every other byte of the text is kept. The work copy
// equals the tool text afterwards.
// Returns false, with the reason logged and both texts unchanged, when the
// new text would exceed 16,383 characters, or when section, key or value
// holds a CR, LF or NUL, or the key holds "=" or begins with "[" (the line
// could not be read back as that key).
bool IniSetString(std::string_view section, std::string_view key, std::string_view value);
bool IniSetInt(std::string_view section, std::string_view key, int32_t value);      // "%d"
bool IniSetInt64(std::string_view section, std::string_view key, uint64_t value);   // unsigned decimal

// A run of sets rebuilt once: each Set checks, logs and places its key
// exactly as IniSetString would at that point of the run, but the tool text
// and work copy change only at Commit, in one piece (a settings save sets
// hundreds of keys; rebuilding the whole text per key made it slow). A set
// refused for its size leaves the sets before it to be committed, as single
// sets would have left them. The batch commits when it ends. Nothing else
// may change the tool text between its first Set and its Commit.
class IniSetBatch;
// A text that is none of the six (a file's bytes to be written): `text`
// with [section] `key` set to `value` where IniSetString would place it, or
// the key's first line in the section removed when `value` is nothing.
// Its line ends stay as they were (CR LF where the text has them). Nothing,
// with the reason logged, when IniSetString would refuse the set.
std::optional<std::string> IniTextWithValue(std::string_view text, std::string_view section, std::string_view key,
                                            std::optional<std::string_view> value);

class IniSetBatch {
 public:
  IniSetBatch();
  ~IniSetBatch();
  IniSetBatch(const IniSetBatch&) = delete;
  IniSetBatch& operator=(const IniSetBatch&) = delete;

  bool Set(std::string_view section, std::string_view key, std::string_view value);
  void Commit();

 private:
  friend std::optional<std::string> IniTextWithValue(std::string_view, std::string_view, std::string_view,
                                                     std::optional<std::string_view>);
  struct Lines;
  std::unique_ptr<Lines> lines_;
};

// --- whole texts ---------------------------------------------------------
// The text up to its terminator (at most its buffer's size). UI thread only;
// the view is valid until the text next changes.
std::string_view IniTextOf(IniText which);

// Copies all 16,384 bytes of the tool text, zeros after the terminator
// included. Safe from any thread.
void IniCopyToolText(std::span<uint8_t, kIniToolTextSize> out);

// Places a whole settings text (such as a settings page read back from a
// drive) into the work copy: the bytes up to the first NUL, at most 16,384
// of them; the rest of the buffer is zeroed. A text longer than 16,384 bytes
// with no NUL among them is refused (false, logged, work copy unchanged).
bool IniSetWorkText(std::string_view text);
bool IniSetWorkText(std::span<const uint8_t> bytes);

// The bytes of the file the tool text was last loaded from, exactly as they
// were on disk (empty when that file was missing).
std::string_view IniToolFileBytes();

// The work copy as IniSaveFile writes it: LF as CR LF.
std::string IniWorkDiskBytes();

// Writes the work copy up to its terminator (never past its buffer) with LF
// as CR LF, through a temporary file renamed into place. The file it replaces
// is kept as "<path>.bak" (one generation), so a bad save can be undone by
// hand. The reason of a failure is logged and returned.
platform::WriteResult IniSaveFile(const std::filesystem::path& path);
// The same over `file`, where `path`'s links ended when the save took the
// file's lock: a link changed since does not move the save. `beforeRename`
// may refuse the save at its last step (platform/AtomicFile).
platform::WriteResult IniSaveFile(const std::filesystem::path& path, const std::filesystem::path& file,
                                  const platform::BeforeRename& beforeRename = {});

// All six texts back to their state at program start (all bytes zero).
void IniResetAll();
