/*
 * Keeps one shared settings object; a reset assigns defaults into it, so pointers already held
 * stay valid.
 */
#include "platform/services/KeyboardManager.h"

std::shared_ptr<KeyboardManager> KeyboardManager::sharedManager() {
  static auto m = std::make_shared<KeyboardManager>();
  return m;
}

void KeyboardManager::resetForTests() { *sharedManager() = KeyboardManager(); }
