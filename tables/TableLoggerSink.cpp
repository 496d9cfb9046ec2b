/*
 * Connects TableLogSink to the program's debug print functions. Text goes through %.*s because a
 * string_view need not end in a 0 byte and may contain percent signs.
 */
#include "base/Logger.h"
#include "tables/TableLog.h"

namespace tables {
namespace {

class Logger final : public TableLogSink {
 public:
  void debugLine(std::string_view text) override { MptDbgPrint("%.*s", int(text.size()), text.data()); }
  void rawLine(std::string_view text) override { MptDbgPrintRaw("%.*s", int(text.size()), text.data()); }
  void portLine(FILE* file, std::string_view text) override {
    MptDbgPrintFile(file, "%.*s", int(text.size()), text.data());
  }
};

}  // namespace

TableLogSink& LoggerSink() {
  static Logger sink;
  return sink;
}

}  // namespace tables
