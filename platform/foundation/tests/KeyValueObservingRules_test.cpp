#include "platform/foundation/NSKeyValueObserving.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Frame : NSObject, NSKeyValueObservable {
  Frame() {
    registerObservableKey("width", [this] { return std::any(width); });
    registerObservableKey("height", [this] { return std::any(height); });
  }
  int width = 1, height = 1;
};

struct Sheet : NSObject, NSKeyValueObservable {
  Sheet() {
    registerObservableKey("frame", [this] { return std::any(frame); },
                          [this]() -> NSKeyValueObservable* { return frame.get(); });
  }
  std::shared_ptr<Frame> frame = std::make_shared<Frame>();
};

std::string num(const std::any& a) {
  if (auto* i = std::any_cast<int>(&a)) return std::to_string(*i);
  return "-";
}

// What each report holds, by the options asked for: one key of two
// changing, prior reports only when asked, the initial report's value only
// with New, and old values of nested changes paired inner first.
TEST(KeyValueObservingRules, ReportsHoldWhatTheOptionsAskFor) {
  struct Case {
    const char* what;
    unsigned options;
    bool nested;  // the width changes inside another change of the width
    std::vector<std::string> want;
  } cases[] = {
      {"new only", NSKeyValueObservingOptionNew, false, {"change old=- new=5"}},
      {"old only", NSKeyValueObservingOptionOld, false, {"change old=1 new=-"}},
      {"initial without new", NSKeyValueObservingOptionInitial, false, {"initial old=- new=-", "change old=- new=-"}},
      {"initial with new", NSKeyValueObservingOptionInitial | NSKeyValueObservingOptionNew, false,
       {"initial old=- new=1", "change old=- new=5"}},
      {"nested changes", NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew, true,
       {"change old=5 new=7", "change old=1 new=7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = std::make_shared<Frame>();
    std::vector<std::string> log;
    auto token = f->observe("width", c.options, [&](const std::string&, NSKeyValueObservable*, const NSKeyValueChange& ch) {
      log.push_back(std::string(ch.initial ? "initial" : ch.prior ? "prior" : "change") + " old=" + num(ch.oldValue) +
                    " new=" + num(ch.newValue));
    });
    f->willChangeValueForKey("height");
    f->height = 9;
    f->didChangeValueForKey("height");
    f->willChangeValueForKey("width");
    f->width = 5;
    if (c.nested) {
      f->willChangeValueForKey("width");
      f->width = 7;
      f->didChangeValueForKey("width");
    }
    f->didChangeValueForKey("width");
    EXPECT_EQ(log, c.want);
  }
}

// A key path observation reports the old value along the path, each time
// the one of the change before.
TEST(KeyValueObservingRules, KeyPathReportsOldValuesInTurn) {
  auto sheet = std::make_shared<Sheet>();
  std::vector<std::string> log;
  auto token = sheet->observe("frame.width", NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew,
                              [&](const std::string&, NSKeyValueObservable*, const NSKeyValueChange& ch) {
                                log.push_back(num(ch.oldValue) + ">" + num(ch.newValue));
                              });
  for (int w : {2, 3}) {
    sheet->frame->willChangeValueForKey("width");
    sheet->frame->width = w;
    sheet->frame->didChangeValueForKey("width");
  }
  sheet->willChangeValueForKey("frame");
  sheet->frame = std::make_shared<Frame>();
  sheet->didChangeValueForKey("frame");
  EXPECT_EQ(log, (std::vector<std::string>{"1>2", "2>3", "3>1"}));
}

}  // namespace
