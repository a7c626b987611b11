// libFuzzer target: a page's text as a web view is given it (a downloaded
// page, a help text). It must load or fail quickly, never crash, hang in
// Qt's rich text or trip a sanitizer; the limits on nesting and list length
// are what keep it quick.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/services/WKWebView.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

class Ending : public WKNavigationDelegate {
 public:
  int finished = 0, failed = 0;
  void webViewDidFinishNavigation(WKWebView*, WKNavigation*) override { ++finished; }
  void webViewDidFailProvisionalNavigation(WKWebView*, WKNavigation*, const NSError&) override { ++failed; }
  void webViewDidFailNavigation(WKWebView*, WKNavigation*, const NSError&) override { ++failed; }
};

}  // namespace

// fontconfig keeps its configuration and caches for the process's life (as
// scripts/lsan.supp says for the sanitizer run, whose options the fuzz run
// does not share).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:FcConfig\nleak:FcPattern\nleak:FcFontSet\n";
}

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  static auto web = std::make_shared<WKWebView>(CGRect{{0, 0}, {320, 480}});
  auto ending = std::make_shared<Ending>();
  web->setNavigationDelegate(ending);
  web->loadHTMLString(std::string(reinterpret_cast<const char*>(data), size), std::nullopt);
  for (int i = 0; i < 100 && ending->finished + ending->failed == 0; ++i) dispatch_main_queue_drain();
  if (ending->finished + ending->failed != 1) fault("a page neither loaded nor failed, or did both");
  if (web->isLoading()) fault("a page ended still loading");
  if (ending->finished) (void)web->title();
  return 0;
}
