/*
 * Two independent contexts, each built on its first request and then handed to later callers on
 * any thread.
 */
#include "app/matting/CIContext+TovikImage.h"

#include "platform/foundation/Dispatch.h"

CIContext::Ref CIContext_tovikImageContext() {
  static dispatch_once_t once;
  static CIContext::Ref context;
  dispatch_once(&once, [] { context = CIContext::contextWithOptions(); });
  return context;
}

CIContext::Ref CIContext_tovikImageContextForSimulator() {
  // Needs its own token: a shared one would skip the second block.
  static dispatch_once_t once;
  static CIContext::Ref context;
  dispatch_once(&once, [] { context = CIContext::contextWithOptions(); });
  return context;
}
