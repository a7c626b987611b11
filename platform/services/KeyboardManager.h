// Keyboard avoidance: the shared switch that keeps a text field above the
// on-screen keyboard, with an optional toolbar over the keyboard.
//
//   KeyboardManager::sharedManager()->setEnable(true);
//   KeyboardManager::sharedManager()->setEnableAutoToolbar(false);
//
// There is no on-screen keyboard here (text comes from the hardware
// keyboard or the test driver), so nothing is ever covered and nothing
// moves: the settings are kept for callers and tests to read.
#pragma once

#include <memory>

class KeyboardManager {
 public:
  static std::shared_ptr<KeyboardManager> sharedManager();
  bool enable() const { return enable_; }
  void setEnable(bool e) { enable_ = e; }
  bool enableAutoToolbar() const { return enableAutoToolbar_; }
  void setEnableAutoToolbar(bool e) { enableAutoToolbar_ = e; }
  // Back to the defaults (avoidance on, toolbar on).
  static void resetForTests();

 private:
  bool enable_ = true;
  bool enableAutoToolbar_ = true;
};
