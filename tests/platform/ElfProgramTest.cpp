#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/ElfInterpreter.h"
#include "platform/ElfLibraryPaths.h"
#include "platform/Process.h"

namespace {

// `value` as it is stored in a file of the byte order given.
template <typename T>
T Stored(T value, bool bigEndian) {
  const bool hostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  if (bigEndian == hostBig) return value;
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::reverse(std::begin(bytes), std::end(bytes));
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void Append(std::string& to, const T& what) {
  to.append(reinterpret_cast<const char*>(&what), sizeof what);
}

// An ELF file laid out with the system's own header structures: the
// header, its program headers (one for each of `types`, the PT_INTERP one
// holding `name` with its NUL), then the name.
template <typename Ehdr, typename Phdr>
std::string MadeElf(bool bigEndian, const std::vector<uint32_t>& types, const std::string& name) {
  Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(Ehdr) == sizeof(Elf64_Ehdr) ? ELFCLASS64 : ELFCLASS32;
  header.e_ident[EI_DATA] = bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = Stored<decltype(header.e_type)>(ET_EXEC, bigEndian);
  header.e_phoff = Stored<decltype(header.e_phoff)>(sizeof(Ehdr), bigEndian);
  header.e_ehsize = Stored<decltype(header.e_ehsize)>(sizeof(Ehdr), bigEndian);
  header.e_phentsize = Stored<decltype(header.e_phentsize)>(sizeof(Phdr), bigEndian);
  header.e_phnum = Stored<decltype(header.e_phnum)>(static_cast<uint16_t>(types.size()), bigEndian);
  std::string file;
  Append(file, header);
  const size_t nameAt = sizeof(Ehdr) + types.size() * sizeof(Phdr);
  for (uint32_t type : types) {
    Phdr entry{};
    entry.p_type = Stored<decltype(entry.p_type)>(type, bigEndian);
    entry.p_offset = Stored<decltype(entry.p_offset)>(type == PT_INTERP ? nameAt : 0, bigEndian);
    entry.p_filesz = Stored<decltype(entry.p_filesz)>(type == PT_INTERP ? name.size() + 1 : nameAt, bigEndian);
    Append(file, entry);
  }
  return file + name + '\0';
}

// `file` (64-bit, little endian) with its last program header made a
// PT_INTERP naming `name`, put at the file's end.
std::string WithLastInterpreterNaming(std::string file, const std::string& name) {
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  Elf64_Phdr last{};
  last.p_type = PT_INTERP;
  last.p_offset = file.size();
  last.p_filesz = name.size() + 1;
  std::memcpy(file.data() + header.e_phoff + (header.e_phnum - 1) * sizeof last, &last, sizeof last);
  return file + name + '\0';
}

// The bytes of `file`, read as the readers read a file.
platform::ReadFileAt ReaderOf(const std::string& file) {
  return [&file](uint64_t offset, size_t size, unsigned char* into) {
    if (offset > file.size() || size > file.size() - offset) return false;
    std::memcpy(into, file.data() + offset, size);
    return true;
  };
}

platform::ElfInterpreter ReadFrom(const std::string& file) {
  return platform::ReadElfInterpreter(file.size(), ReaderOf(file));
}

}  // namespace

// Each class and byte order gives the loader it names; a static program
// names none; of two interpreters the first counts, as the system takes it;
// a file that is no ELF is told apart from a malformed one.
TEST(ElfInterpreter, ReadsEveryClassAndByteOrder) {
  struct Case {
    const char* what;
    std::string file;
    bool elf;
    const char* interpreter;
  };
  const Case cases[] = {
      {"32-bit big endian", MadeElf<Elf32_Ehdr, Elf32_Phdr>(true, {PT_INTERP}, "/lib/ld.so.1"), true, "/lib/ld.so.1"},
      {"32-bit little endian, second header", MadeElf<Elf32_Ehdr, Elf32_Phdr>(false, {PT_PHDR, PT_INTERP}, "/lib/ld-linux.so.2"),
       true, "/lib/ld-linux.so.2"},
      {"64-bit big endian", MadeElf<Elf64_Ehdr, Elf64_Phdr>(true, {PT_LOAD, PT_INTERP}, "/lib64/ld64.so.1"), true,
       "/lib64/ld64.so.1"},
      {"64-bit little endian", MadeElf<Elf64_Ehdr, Elf64_Phdr>(false, {PT_INTERP}, "/lib64/ld-linux-x86-64.so.2"), true,
       "/lib64/ld-linux-x86-64.so.2"},
      {"two interpreters: the first",
       WithLastInterpreterNaming(MadeElf<Elf64_Ehdr, Elf64_Phdr>(false, {PT_INTERP, PT_LOAD, PT_LOAD}, "/lib64/ld.so"),
                                 "/tmp/ld.so"),
       true, "/lib64/ld.so"},
      {"static", MadeElf<Elf64_Ehdr, Elf64_Phdr>(false, {PT_LOAD}, ""), true, ""},
      {"a script", "#!/bin/sh\necho ran\n", false, ""},
      {"three bytes of the magic", "\x7f" "EL", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::ElfInterpreter found = ReadFrom(c.file);
    EXPECT_EQ(found.malformed, "");
    EXPECT_EQ(found.elf, c.elf);
    EXPECT_EQ(found.interpreter, c.interpreter);
  }
}

namespace {

// How a laid-out dynamic section is made wrong.
enum class DynamicFault { kNone, kNoNullEntry, kStringsUnloaded, kListPastStrings };

// An ELF file with one segment loaded from the whole file (at `kBase`) and
// a dynamic section in it, laid out with the system's own structures: its
// string table names RUNPATH "$ORIGIN/lib:/opt/x/lib" and RPATH "/opt/y".
template <typename Ehdr, typename Phdr, typename Dyn>
std::string MadeDynamicElf(bool bigEndian, DynamicFault fault) {
  using Word = decltype(Dyn{}.d_un.d_val);
  using Tag = decltype(Dyn{}.d_tag);
  constexpr Word kBase = 0x400000;
  const std::string strings = std::string("\0$ORIGIN/lib:/opt/x/lib\0/opt/y\0", 31);
  const std::vector<std::pair<Tag, Word>> entries = {
      {DT_NEEDED, 0},
      {DT_STRTAB, 16},  // where the strings are laid, but for kStringsUnloaded
      {DT_STRSZ, static_cast<Word>(fault == DynamicFault::kListPastStrings ? 24 : strings.size())},
      {DT_RUNPATH, 1},
      {DT_RPATH, 24},
      {DT_NULL, 0}};
  const size_t dynamicAt = sizeof(Ehdr) + 2 * sizeof(Phdr);
  const size_t dynamicSize = (entries.size() - (fault == DynamicFault::kNoNullEntry ? 1 : 0)) * sizeof(Dyn);
  const size_t stringsAt = dynamicAt + dynamicSize, fileSize = stringsAt + strings.size();

  Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(Ehdr) == sizeof(Elf64_Ehdr) ? ELFCLASS64 : ELFCLASS32;
  header.e_ident[EI_DATA] = bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
  header.e_phoff = Stored<decltype(header.e_phoff)>(sizeof(Ehdr), bigEndian);
  header.e_phentsize = Stored<decltype(header.e_phentsize)>(sizeof(Phdr), bigEndian);
  header.e_phnum = Stored<decltype(header.e_phnum)>(2, bigEndian);
  std::string file;
  Append(file, header);
  Phdr load{}, dynamic{};
  load.p_type = Stored<decltype(load.p_type)>(PT_LOAD, bigEndian);
  load.p_vaddr = Stored<decltype(load.p_vaddr)>(kBase, bigEndian);
  load.p_filesz = Stored<decltype(load.p_filesz)>(fileSize, bigEndian);
  dynamic.p_type = Stored<decltype(dynamic.p_type)>(PT_DYNAMIC, bigEndian);
  dynamic.p_offset = Stored<decltype(dynamic.p_offset)>(dynamicAt, bigEndian);
  dynamic.p_vaddr = Stored<decltype(dynamic.p_vaddr)>(kBase + dynamicAt, bigEndian);
  dynamic.p_filesz = Stored<decltype(dynamic.p_filesz)>(dynamicSize, bigEndian);
  Append(file, load);
  Append(file, dynamic);
  for (size_t i = 0; i * sizeof(Dyn) < dynamicSize; ++i) {
    Dyn entry{};
    entry.d_tag = Stored<Tag>(entries[i].first, bigEndian);
    const bool laid = entries[i].first == DT_STRTAB && fault != DynamicFault::kStringsUnloaded;
    const Word value = laid ? static_cast<Word>(kBase + stringsAt) : entries[i].second;
    entry.d_un.d_val = Stored<Word>(value, bigEndian);
    Append(file, entry);
  }
  return file + strings;
}

platform::ElfLibraryPaths LibraryPathsOf(const std::string& file) {
  return platform::ReadElfLibraryPaths(file.size(), ReaderOf(file));
}

}  // namespace

// The dynamic section of each class and byte order gives the texts its
// string table holds; a static program has none; a dynamic section that
// does not hold together is told, not guessed.
TEST(ElfLibraryPaths, ReadsTheListsOfEveryClassAndByteOrder) {
  using Fault = DynamicFault;
  struct Case {
    const char* what;
    std::string file;
    const char* malformed;  // empty: it reads
  };
  const Case cases[] = {
      {"32-bit big endian", MadeDynamicElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(true, Fault::kNone), ""},
      {"32-bit little endian", MadeDynamicElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(false, Fault::kNone), ""},
      {"64-bit big endian", MadeDynamicElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(true, Fault::kNone), ""},
      {"64-bit little endian", MadeDynamicElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(false, Fault::kNone), ""},
      {"no DT_NULL", MadeDynamicElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(false, Fault::kNoNullEntry), "no DT_NULL"},
      {"strings in no loaded segment", MadeDynamicElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(true, Fault::kStringsUnloaded),
       "string table (DT_STRTAB) is in no segment loaded"},
      {"a list past the string table's size",
       MadeDynamicElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(true, Fault::kListPastStrings), "past the end of its string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::ElfLibraryPaths found = LibraryPathsOf(c.file);
    EXPECT_TRUE(found.elf);
    if (*c.malformed != '\0') {
      EXPECT_NE(found.malformed.find(c.malformed), std::string::npos) << found.malformed;
      continue;
    }
    EXPECT_EQ(found.malformed, "");
    EXPECT_TRUE(found.dynamic);
    EXPECT_EQ(found.runpath, std::vector<std::string>{"$ORIGIN/lib:/opt/x/lib"});
    EXPECT_EQ(found.rpath, std::vector<std::string>{"/opt/y"});
  }
  const platform::ElfLibraryPaths still = LibraryPathsOf(MadeElf<Elf64_Ehdr, Elf64_Phdr>(false, {PT_LOAD}, ""));
  EXPECT_EQ(still.malformed, "");
  EXPECT_FALSE(still.dynamic);
  EXPECT_TRUE(still.runpath.empty() && still.rpath.empty());
}

namespace {

// The bytes of a program of this machine, with its header and its
// PT_INTERP program header at hand to change.
class ProgramBytes {
 public:
  explicit ProgramBytes(const std::filesystem::path& program) {
    std::ifstream in(program, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
  }
  ElfW(Ehdr)& Header() { return *reinterpret_cast<ElfW(Ehdr)*>(bytes_.data()); }
  // Its PT_INTERP program header; null when it has none.
  ElfW(Phdr)* Interp() {
    for (int i = 0; i < Header().e_phnum; ++i) {
      auto* entry = reinterpret_cast<ElfW(Phdr)*>(bytes_.data() + Header().e_phoff + i * sizeof(ElfW(Phdr)));
      if (entry->p_type == PT_INTERP) return entry;
    }
    return nullptr;
  }
  std::string InterpName() {
    const ElfW(Phdr)* entry = Interp();
    return entry ? std::string(bytes_.c_str() + entry->p_offset) : std::string();
  }
  // PT_INTERP made to name `name`, written at the file's end.
  void Name(const std::string& name) {
    const size_t at = bytes_.size();
    bytes_ += name + '\0';
    Interp()->p_offset = at;
    Interp()->p_filesz = name.size() + 1;
  }
  std::string& Bytes() { return bytes_; }
  std::filesystem::path WriteTo(const std::filesystem::path& file, mode_t mode = 0755) const {
    std::ofstream(file, std::ios::binary) << bytes_;
    ::chmod(file.c_str(), mode);
    return file;
  }

 private:
  std::string bytes_;
};

}  // namespace

// An ELF program of root's, in root's folder, is started by the loader its
// PT_INTERP header names: that loader is held to the program's own rule,
// and a file that starts as ELF but does not read as one is not started.
// Each case is a copy of /bin/true with that header changed; refused, no
// process is started.
TEST(Process, AnElfProgramsInterpreterIsHeldToTheProgramsRule) {
  TempFolder scratch;
  chmod(scratch.path().c_str(), 0755);
  const std::filesystem::path bin = scratch / "bin", lib = scratch / "lib";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(lib);
  const std::filesystem::path real = "/bin/true";
  const std::string loader = ProgramBytes(real).InterpName();
  if (loader.empty()) GTEST_SKIP() << real << " names no loader (a static program) on this machine";
  ProgramBytes(loader).WriteTo(lib / "ld.so");
  ProgramBytes(loader).WriteTo(lib / "open-ld.so", 0777);
  chmod((lib / "open-ld.so").c_str(), 0777);

  struct Case {
    std::string what;
    std::function<void(ProgramBytes&)> change;
    const char* why;  // empty: it runs
  };
  std::vector<Case> cases = {
      {"as it is", [](ProgramBytes&) {}, ""},
      {"its loader copied to root's folder", [&](ProgramBytes& p) { p.Name((lib / "ld.so").string()); }, ""},
      {"a loader others may write", [&](ProgramBytes& p) { p.Name((lib / "open-ld.so").string()); },
       "others may write it (mode 0777)"},
      {"a relative loader", [](ProgramBytes& p) { p.Name("ld.so"); }, "no absolute path"},
      {"its header cut short", [](ProgramBytes& p) { p.Bytes().resize(40); }, "ELF header is cut short"},
      {"its program headers past its end", [](ProgramBytes& p) { p.Header().e_phoff = p.Bytes().size(); },
       "program header table lies past the file's end"},
      {"a loader's place and size that wrap",
       [](ProgramBytes& p) { p.Interp()->p_offset = static_cast<ElfW(Off)>(-1) - 3; }, "lies past the file's end"},
      {"no NUL in the loader's name",
       [](ProgramBytes& p) { p.Bytes()[p.Interp()->p_offset + p.Interp()->p_filesz - 1] = 'x'; }, "no NUL"},
  };
  const std::filesystem::path home = scratch / "home", sticky = scratch / "sticky";
  if (other_user::Available()) {
    std::filesystem::create_directories(home);
    ProgramBytes(loader).WriteTo(home / "ld.so");
    ASSERT_TRUE(other_user::GiveTree(home));
    cases.push_back({"a loader in their folder", [&](ProgramBytes& p) { p.Name((home / "ld.so").string()); },
                     "belongs to user 1234"});
    other_user::MakeShared(sticky);
    ASSERT_TRUE(other_user::PlantLink(lib / "ld.so", sticky / "ld.so"));
    cases.push_back({"their link to root's loader", [&](ProgramBytes& p) { p.Name((sticky / "ld.so").string()); },
                     "the link"});
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramBytes bytes(real);
    ASSERT_NE(bytes.Interp(), nullptr);
    c.change(bytes);
    const std::filesystem::path program = bytes.WriteTo(bin / ("true" + std::to_string(++n)));
    const platform::CapturedRun run = platform::RunProgramCapture({program.string()}, std::chrono::seconds(20));
    if (*c.why == '\0') {
      EXPECT_EQ(run.refused, "");
      EXPECT_TRUE(run.started);
      EXPECT_EQ(run.exitStatus, 0);
      continue;
    }
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.refused.find(c.why), std::string::npos) << run.refused;
    EXPECT_NE(run.refused.find(program.string()), std::string::npos) << run.refused;
    EXPECT_NE(run.refused.find("ELF"), std::string::npos) << run.refused;
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
}

// Interpreters are followed as deep as the system starts them, a loader
// counted with the scripts before it: four scripts deep, the last one's
// interpreter a program with its loader, runs; a program that names itself
// as its loader is followed no deeper.
TEST(Process, AnElfLoaderIsCountedWithTheInterpretersBeforeIt) {
  TempFolder scratch;
  chmod(scratch.path().c_str(), 0755);
  std::filesystem::path next = "/bin/sh";
  for (int level = 3; level >= 0; --level) {
    const std::filesystem::path script = scratch / ("level" + std::to_string(level));
    std::ofstream(script) << "#!" << next.string() << "\necho ran\n";
    chmod(script.c_str(), 0755);
    next = script;
  }
  const platform::CapturedRun deep = platform::RunProgramCapture({next.string()}, std::chrono::seconds(20));
  EXPECT_EQ(deep.refused, "");
  EXPECT_EQ(deep.output, "ran\n");

  ProgramBytes looping("/bin/true");
  ASSERT_NE(looping.Interp(), nullptr);
  const std::filesystem::path self = scratch / "looping";
  looping.Name(self.string());
  looping.WriteTo(self);
  const platform::CapturedRun run = platform::RunProgramCapture({self.string()}, std::chrono::seconds(20));
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.refused.find("an interpreter deeper than the system starts"), std::string::npos) << run.refused;
}

namespace {

// A variable of this process's environment set (or, null, unset) while it
// lives: a program started meanwhile gets it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (was_)
      ::setenv(name_, was_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// The program built with a placeholder RUNPATH, its list written as `list`,
// and, with `rpath`, its entry made a DT_RPATH one.
ProgramBytes ProgramWithList(const std::string& list, bool rpath) {
  ProgramBytes program(PELTRIX_RUNPATH_PROGRAM);
  std::string& bytes = program.Bytes();
  const std::string placeholder = PELTRIX_RUNPATH_PLACEHOLDER;
  const size_t at = bytes.find(placeholder + '\0');
  EXPECT_NE(at, std::string::npos);
  EXPECT_LT(list.size(), placeholder.size());
  if (at == std::string::npos || list.size() >= placeholder.size()) return program;
  bytes.replace(at, list.size() + 1, list + '\0');
  if (!rpath) return program;
  for (int i = 0; i < program.Header().e_phnum; ++i) {
    const auto* segment =
        reinterpret_cast<const ElfW(Phdr)*>(bytes.data() + program.Header().e_phoff + i * sizeof(ElfW(Phdr)));
    if (segment->p_type != PT_DYNAMIC) continue;
    for (size_t d = segment->p_offset; d + sizeof(ElfW(Dyn)) <= segment->p_offset + segment->p_filesz;
         d += sizeof(ElfW(Dyn))) {
      auto* entry = reinterpret_cast<ElfW(Dyn)*>(bytes.data() + d);
      if (entry->d_tag == DT_RUNPATH) entry->d_tag = DT_RPATH;
    }
  }
  return program;
}

}  // namespace

// A program of root's in root's folder (0755) finds its libraries in the
// folders its RUNPATH or RPATH names ($ORIGIN: its own folder) and those of
// the LD_LIBRARY_PATH it is started with; another user who could put a file
// in one of them could have their library run as the station's user. Each
// folder is held to the rule of a folder the station writes into; refused,
// no process is started, and the refusal names the program, the folder and
// the mend. Each case writes the list into a copy of a program built for it.
TEST(Process, TheFoldersAnElfProgramsLoaderSearchesAreHeldToTheFolderRule) {
  TempFolder scratch;
  chmod(scratch.path().c_str(), 0755);
  const std::filesystem::path bin = scratch / "bin", lib = scratch / "lib", open = scratch / "open",
                              shared = scratch / "shared", home = scratch / "home";
  for (const auto& folder : {bin, lib, open}) std::filesystem::create_directories(folder);
  chmod(open.c_str(), 0777);
  other_user::MakeShared(shared);

  struct Case {
    std::string what;
    std::string list;
    bool rpath = false;
    const char* libraryPath = nullptr;  // LD_LIBRARY_PATH; null: not set
    const char* preload = nullptr;      // LD_PRELOAD
    std::string why = {};               // empty: it runs
    std::string remedy = {};            // the command printed, if any
  };
  std::vector<Case> cases = {
      {"$ORIGIN, root's folder", "$ORIGIN"},
      {"root's folder, ${ORIGIN} after it", lib.string() + ":${ORIGIN}"},
      {"a folder not there in root's folder", (scratch / "none").string()},
      {"root's folder in LD_LIBRARY_PATH", "$ORIGIN", false, lib.c_str()},
      {"a folder others may write", open.string(), false, nullptr, nullptr,
       "others may write its folder \"" + open.string() + "\" (mode 0777)", "chmod go-w '" + open.string() + "'"},
      {"the same as RPATH", open.string(), true, nullptr, nullptr, "(RPATH)", "chmod go-w '" + open.string() + "'"},
      {"a folder others may write, with its sticky bit", shared.string(), false, nullptr, nullptr,
       "others may write it (mode 1777)", "chmod go-w '" + shared.string() + "'"},
      {"a relative folder", "lib", false, nullptr, nullptr, "\"lib\" (RUNPATH) is no absolute path"},
      {"an empty entry", "$ORIGIN:", false, nullptr, nullptr, "have an empty entry"},
      {"$LIB", "/usr/$LIB", false, nullptr, nullptr, "names $LIB"},
      {"a folder not there in a folder others may write", (shared / "lib").string(), false, nullptr, nullptr,
       "others may write the folder \"" + shared.string() + "\" that holds it (mode 1777)"},
      {"a folder others may write in LD_LIBRARY_PATH", "$ORIGIN", false, open.c_str(), nullptr,
       "(this station's LD_LIBRARY_PATH)", "chmod go-w '" + open.string() + "'"},
  };
  const std::string theirs = "\"" + home.string() + "\" belongs to user 1234";
  // What they made the folder with is theirs too: the mend gives all of it.
  const std::string mend = "chown -R -P root '" + home.string() + "' && chmod -R go-w '" + home.string() + "'";
  const std::string preload = (home / "libtheirs.so").string();
  if (other_user::Available()) {
    std::filesystem::create_directories(home);
    std::ofstream(home / "libtheirs.so") << "not a library";
    ASSERT_TRUE(other_user::GiveTree(home));
    cases.push_back({"their folder", home.string(), false, nullptr, nullptr, theirs, mend});
    cases.push_back({"$ORIGIN/../ their folder", "$ORIGIN/../home", false, nullptr, nullptr, theirs, mend});
    cases.push_back({"their folder in LD_LIBRARY_PATH", "$ORIGIN", false, home.c_str(), nullptr, theirs, mend});
    cases.push_back({"their file in LD_PRELOAD", "$ORIGIN", false, nullptr, preload.c_str(), theirs, mend});
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedVariable libraryPath("LD_LIBRARY_PATH", c.libraryPath), preloaded("LD_PRELOAD", c.preload);
    const std::filesystem::path program = ProgramWithList(c.list, c.rpath).WriteTo(bin / ("p" + std::to_string(++n)));
    const platform::CapturedRun run = platform::RunProgramCapture({program.string()}, std::chrono::seconds(20));
    if (c.why.empty()) {
      EXPECT_EQ(run.refused, "");
      EXPECT_TRUE(run.started);
      EXPECT_EQ(run.exitStatus, 0);
      continue;
    }
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(run.refused.starts_with("The program \"" + program.string() + "\" is not started: ")) << run.refused;
    EXPECT_NE(run.refused.find(c.why), std::string::npos) << run.refused;
    if (!c.remedy.empty()) {
      EXPECT_TRUE(run.refused.ends_with("\n" + c.remedy + "\n")) << run.refused;
    }
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
}
