/*
 * Holds the pointer to the dialog service in use and a fallback for running without a window.
 * Callers reach the service through Dialogs(), which follows an atomic pointer that starts at the
 * fallback.
 */
#include "platform/DialogService.h"

#include <atomic>

#include "platform/DebugOutput.h"

namespace platform {
namespace {

// No window to show boxes in: the text goes to the debug output and every
// question takes the safe answer (no, cancel).
class HeadlessDialogs final : public DialogService {
 public:
  void ShowMessage(MessageKind, const std::string& title, const std::string& text) override {
    OutputDebugText("[box " + title + "] " + text + "\n");
  }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    OutputDebugText("[question " + title + "] " + text + " -> No\n");
    // The base class's AskYesNoDefaultNo and AskWarningYesNo forward to this method, so they get
    // the same no.
    return false;
  }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&, bool) override {
    return std::nullopt;
  }
  std::optional<std::string> AskOpenFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return std::nullopt; }
};

HeadlessDialogs g_headless;
std::atomic<DialogService*> g_service{&g_headless};
}  // namespace

DialogService& Dialogs() { return *g_service.load(); }

// Mapping nullptr to g_headless lets Dialogs() dereference without a check. An installed service
// must outlive its use here.
void SetDialogService(DialogService* service) { g_service.store(service ? service : &g_headless); }

}  // namespace platform
