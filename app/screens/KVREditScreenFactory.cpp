/*
 * Holds one factory for the whole program in a function-local static, built on first use; making a
 * screen with none installed yields null.
 */
#include "app/screens/KVREditScreenFactory.h"

namespace {
KVREditScreenFactory& factory() {
  static KVREditScreenFactory f;
  return f;
}
}  // namespace

void KVREditScreenFactory_install(KVREditScreenFactory f) { factory() = std::move(f); }

KVREditScreenFactory KVREditScreenFactory_installed() { return factory(); }

std::shared_ptr<UIViewController> KVREditScreenFactory_make(const KVREditScreenRequest& request) {
  return factory() ? factory()(request) : nullptr;
}
