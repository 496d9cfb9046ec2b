#include "platform/DebugOutput.h"
#include "tables/TableLog.h"

namespace tables {
namespace {

class Logger final : public TableLogSink {
 public:
  void debugLine(std::string_view text) override { platform::OutputDebugText(text); }
  void rawLine(std::string_view text) override { platform::OutputDebugText(text); }
  void portLine(FILE* file, std::string_view text) override {
    platform::OutputDebugText(text);
    if (file) fwrite(text.data(), 1, text.size(), file);
  }
};

}  // namespace

TableLogSink& LoggerSink() {
  static Logger sink;
  return sink;
}

}  // namespace tables
