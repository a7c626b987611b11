// A hold on a screen that workers may carry: the screen itself is let go on
// the main thread even when a worker drops the last copy of the hold.
//
//   auto self = ReleasedOnMain(this->self<KVRSaveViewController>());
//   dispatch_async(queue, [self] { ... });   // the worker may end last
#pragma once

#include "platform/foundation/Dispatch.h"

#include <memory>

// A screen torn down on a worker would take its views and timers down off the
// main thread. The returned pointer shares nothing with `p`'s own count: once
// the last of its copies goes, `p` is released on the main queue (at once
// when that happens on the main thread).
template <class T>
std::shared_ptr<T> ReleasedOnMain(std::shared_ptr<T> p) {
  T* raw = p.get();
  if (!raw) return nullptr;
  return std::shared_ptr<T>(raw, [p = std::move(p)](T*) mutable {
    if (NSThread::isMainThread()) return p.reset();
    dispatch_async(dispatch_get_main_queue(), [p = std::move(p)]() mutable { p.reset(); });
  });
}
