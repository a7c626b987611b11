// Haptic feedback generators. There is no motor here: each feedback is
// recorded, and tests read the record.
//
//   auto g = std::make_shared<UIImpactFeedbackGenerator>(UIImpactFeedbackStyleLight);
//   g->prepare();
//   g->impactOccurred();
//   UIFeedbackGenerator_recorded();   // {"impact light"}
#pragma once

#include <string>
#include <vector>

enum UIImpactFeedbackStyle {
  UIImpactFeedbackStyleLight = 0,
  UIImpactFeedbackStyleMedium = 1,
  UIImpactFeedbackStyleHeavy = 2,
  UIImpactFeedbackStyleSoft = 3,
  UIImpactFeedbackStyleRigid = 4,
};

enum UINotificationFeedbackType {
  UINotificationFeedbackTypeSuccess = 0,
  UINotificationFeedbackTypeWarning = 1,
  UINotificationFeedbackTypeError = 2,
};

class UIFeedbackGenerator {
 public:
  virtual ~UIFeedbackGenerator() = default;
  // Counted in the record as "prepare".
  void prepare();
};

class UIImpactFeedbackGenerator : public UIFeedbackGenerator {
 public:
  explicit UIImpactFeedbackGenerator(UIImpactFeedbackStyle style = UIImpactFeedbackStyleMedium) : style_(style) {}
  UIImpactFeedbackStyle style() const { return style_; }
  void impactOccurred();
  // Intensity from 0 to 1 (clamped).
  void impactOccurredWithIntensity(double intensity);

 private:
  UIImpactFeedbackStyle style_;
};

class UISelectionFeedbackGenerator : public UIFeedbackGenerator {
 public:
  void selectionChanged();
};

class UINotificationFeedbackGenerator : public UIFeedbackGenerator {
 public:
  void notificationOccurred(UINotificationFeedbackType type);
};

// Feedback given so far, oldest first: "impact light", "impact rigid 0.5",
// "selection", "notification success", "prepare" (the latest 512 at least:
// older ones are dropped as the record fills).
const std::vector<std::string>& UIFeedbackGenerator_recorded();
void UIFeedbackGenerator_resetForTests();
