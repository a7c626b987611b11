#include "platform/services/UIFeedbackGenerator.h"

#include <algorithm>
#include <cstdio>

namespace {
std::vector<std::string>& record() {
  static std::vector<std::string> r;
  return r;
}
const char* styleName(UIImpactFeedbackStyle s) {
  switch (s) {
    case UIImpactFeedbackStyleLight: return "light";
    case UIImpactFeedbackStyleMedium: return "medium";
    case UIImpactFeedbackStyleHeavy: return "heavy";
    case UIImpactFeedbackStyleSoft: return "soft";
    case UIImpactFeedbackStyleRigid: return "rigid";
  }
  return "medium";
}
}  // namespace

void UIFeedbackGenerator::prepare() { record().push_back("prepare"); }

void UIImpactFeedbackGenerator::impactOccurred() { record().push_back(std::string("impact ") + styleName(style_)); }

void UIImpactFeedbackGenerator::impactOccurredWithIntensity(double intensity) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%g", std::clamp(intensity, 0.0, 1.0));
  record().push_back(std::string("impact ") + styleName(style_) + " " + buf);
}

void UISelectionFeedbackGenerator::selectionChanged() { record().push_back("selection"); }

void UINotificationFeedbackGenerator::notificationOccurred(UINotificationFeedbackType type) {
  const char* name = type == UINotificationFeedbackTypeSuccess ? "success"
                     : type == UINotificationFeedbackTypeWarning ? "warning"
                                                                 : "error";
  record().push_back(std::string("notification ") + name);
}

const std::vector<std::string>& UIFeedbackGenerator_recorded() { return record(); }
void UIFeedbackGenerator_resetForTests() { record().clear(); }
