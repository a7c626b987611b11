/*
 * Turns every feedback call into a short text entry in one process-wide list. All generators
 * append to it through the same helper, so their entries interleave in call order.
 */
#include "platform/services/UIFeedbackGenerator.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
// The app gives feedback for as long as it runs: the record keeps the latest
// kKept, dropping the older half when full, so it does not grow for good.
constexpr size_t kKept = 1024;

std::vector<std::string>& record() {
  static std::vector<std::string> r;
  return r;
}
void remember(std::string what) {
  auto& r = record();
  // At 1024 entries the oldest 512 go at once, leaving 513 after the push, so the shift happens
  // once per 512 calls.
  if (r.size() >= kKept) r.erase(r.begin(), r.begin() + kKept / 2);
  r.push_back(std::move(what));
}
const char* styleName(UIImpactFeedbackStyle s) {
  switch (s) {
    case UIImpactFeedbackStyleLight: return "light";
    case UIImpactFeedbackStyleMedium: return "medium";
    case UIImpactFeedbackStyleHeavy: return "heavy";
    case UIImpactFeedbackStyleSoft: return "soft";
    case UIImpactFeedbackStyleRigid: return "rigid";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "medium";
}
}  // namespace

void UIFeedbackGenerator::prepare() { remember("prepare"); }

void UIImpactFeedbackGenerator::impactOccurred() { remember(std::string("impact ") + styleName(style_)); }

void UIImpactFeedbackGenerator::impactOccurredWithIntensity(double intensity) {
  char buf[16];
  // Clamping first keeps the text short enough for buf: 1.7 gives "1", 0.5 gives "0.5".
  std::snprintf(buf, sizeof buf, "%g", std::clamp(intensity, 0.0, 1.0));
  remember(std::string("impact ") + styleName(style_) + " " + buf);
}

void UISelectionFeedbackGenerator::selectionChanged() { remember("selection"); }

void UINotificationFeedbackGenerator::notificationOccurred(UINotificationFeedbackType type) {
  const char* name = type == UINotificationFeedbackTypeSuccess ? "success"
                     : type == UINotificationFeedbackTypeWarning ? "warning"
                                                                 : "error";
  remember(std::string("notification ") + name);
}

// Returns the live list, not a snapshot: later feedback or a reset changes it and can invalidate
// iterators.
const std::vector<std::string>& UIFeedbackGenerator_recorded() { return record(); }
void UIFeedbackGenerator_resetForTests() { record().clear(); }
