// The system loader's account of a program's libraries (its list mode with
// its search trace), read before the program is started. Any bytes read
// into texts that are whole pieces of one line of the input, and every
// line that is neither a trace line nor one of the list is kept as it
// stands. And an account laid out from the input (trace lines of every
// kind the reader takes and others it passes over, list lines by name, by
// path and not found, the loader's own error, in any order) reads as
// exactly what was laid out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LoaderTrace.h"

namespace {

using Texts = std::vector<std::string>;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool WithinOneLine(std::string_view input, const std::string& text) {
  return text.find('\n') == std::string::npos && input.find(text) != std::string_view::npos;
}

void CheckAnyBytes(std::string_view input) {
  const platform::LoaderTrace trace = platform::ReadLoaderTrace(input);
  for (const Texts* texts : {&trace.folders, &trace.files, &trace.loaded, &trace.foundByName, &trace.searchedFor,
                             &trace.notFound, &trace.otherLines})
    for (const std::string& text : *texts) Check(WithinOneLine(input, text));
  for (const std::string& line : trace.otherLines) Check(!line.empty());
}

// A name of letters the loader's paths and names hold, none that marks a
// part of a line (" [", " => ", " (0x", ':', tabs, line ends).
std::string Name(FuzzedDataProvider& in, bool path) {
  static constexpr char kLetters[] = "abz09._- /";
  std::string name = path ? "/" : "";
  for (size_t n = in.ConsumeIntegralInRange<size_t>(1, 12); n > 0; --n)
    name += kLetters[in.ConsumeIntegralInRange<size_t>(0, sizeof kLetters - 2)];
  if (!path && name.find('/') != std::string::npos) name = "lib" + std::string(name.size(), 'x') + ".so";
  return name;
}

std::string TraceLine(FuzzedDataProvider& in, const std::string& message) {
  return std::string(in.ConsumeIntegralInRange<size_t>(0, 6), ' ') + std::to_string(in.ConsumeIntegral<uint16_t>()) +
         ":\t" + message + "\n";
}

struct Laid {
  std::string text;
  platform::LoaderTrace trace;
};

Laid Lay(FuzzedDataProvider& in) {
  Laid laid;
  platform::LoaderTrace& want = laid.trace;
  for (size_t lines = in.ConsumeIntegralInRange<size_t>(0, 40); lines > 0 && in.remaining_bytes() > 0; --lines) {
    const std::string ns = " [" + std::to_string(in.ConsumeIntegralInRange<int>(0, 9)) + "]";
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
      case 0: {
        const std::string name = Name(in, false);
        laid.text += TraceLine(in, "find library=" + name + ns + "; searching");
        want.searchedFor.push_back(name);
        break;
      }
      case 1: {
        std::string list;
        for (size_t n = in.ConsumeIntegralInRange<size_t>(1, 5); n > 0; --n) {
          const std::string folder = in.ConsumeBool() ? std::string() : Name(in, true);
          list += folder + (n > 1 ? ":" : "");
          want.folders.push_back(folder);
        }
        laid.text += TraceLine(in, " search path=" + list + "\t\t(RUNPATH from file " + Name(in, true) + ")");
        break;
      }
      case 2: {
        const std::string file = Name(in, true);
        laid.text += TraceLine(in, "  trying file=" + file);
        want.files.push_back(file);
        break;
      }
      case 3: {
        const std::string file = Name(in, true);
        laid.text += TraceLine(in, " search cache=" + file);
        want.files.push_back(file);
        break;
      }
      case 4: {
        const bool path = in.ConsumeBool();
        const std::string name = Name(in, path);
        laid.text += TraceLine(in, "file=" + name + ns + ";  needed by " + Name(in, true) + ns);
        if (path) want.files.push_back(name);
        break;
      }
      case 5:
        laid.text += TraceLine(in, "file=" + Name(in, in.ConsumeBool()) + ns + ";  generating link map");
        break;
      case 6:
        laid.text += TraceLine(in, in.ConsumeBool() ? std::string() : "  dynamic: 0x00007ff56bb0cdc0  base: 0x0");
        break;
      case 7: {
        const std::string name = Name(in, false), path = Name(in, true);
        laid.text += "\t" + name + " => " + path + " (0x" + std::to_string(in.ConsumeIntegral<uint32_t>()) + ")\n";
        want.foundByName.push_back(name);
        want.loaded.push_back(path);
        break;
      }
      case 8: {
        const bool path = in.ConsumeBool();
        const std::string name = Name(in, path);
        laid.text += "\t" + name + " (0x7f3e0e723000)\n";
        if (path) want.loaded.push_back(name);
        break;
      }
      case 9: {
        const std::string name = Name(in, false);
        laid.text += "\t" + name + " => not found\n";
        want.notFound.push_back(name);
        break;
      }
      case 10: {
        const std::string line = Name(in, true) + ": error while loading shared libraries: " + Name(in, false);
        laid.text += line + "\n";
        want.otherLines.push_back(line);
        break;
      }
      default:
        laid.text += in.ConsumeBool() ? "\n" : "\tstatically linked\n";
        break;
    }
  }
  return laid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckAnyBytes(input);
  FuzzedDataProvider in(data, size);
  const Laid laid = Lay(in);
  const platform::LoaderTrace read = platform::ReadLoaderTrace(laid.text);
  Check(read.folders == laid.trace.folders);
  Check(read.files == laid.trace.files);
  Check(read.loaded == laid.trace.loaded);
  Check(read.foundByName == laid.trace.foundByName);
  Check(read.searchedFor == laid.trace.searchedFor);
  Check(read.notFound == laid.trace.notFound);
  Check(read.otherLines == laid.trace.otherLines);
  return 0;
}
