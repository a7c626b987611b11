/*
 * Runs the main dispatch queue on Qt's event loop: a wakeup posts a queued call to the application
 * object unless one is already pending, and that call drains the queue.
 */
#include "platform/foundation/QtMainQueue.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace {
// One queued drain at a time: a burst of blocks posts a single call.
std::shared_ptr<std::atomic<bool>> gPosted;
}  // namespace

void Dispatch_attachToQtEventLoop() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  auto posted = std::make_shared<std::atomic<bool>>(false);
  gPosted = posted;
  QPointer<QCoreApplication> target(app);
  dispatch_main_queue_set_wakeup([posted, target] {
    if (posted->exchange(true)) return;
    QCoreApplication* a = target.data();
    if (!a) return;
    QMetaObject::invokeMethod(
        a,
        [posted] {
          // Cleared before draining, so that a block queued while the drain runs posts a new call
          // instead of counting on this one.
          posted->store(false);
          dispatch_main_queue_drain();
        },
        Qt::QueuedConnection);
  });
  // Blocks queued before the loop existed.
  posted->store(true);
  QMetaObject::invokeMethod(
      app,
      [posted] {
        posted->store(false);
        dispatch_main_queue_drain();
      },
      Qt::QueuedConnection);
}

void Dispatch_detachFromQtEventLoop() {
  dispatch_main_queue_set_wakeup(nullptr);
  // A call already posted can still run and drain, since its lambda shares ownership of the flag.
  gPosted.reset();
}
