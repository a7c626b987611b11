/*
 * Runs a real Qt event loop and checks that it executes blocks sent to the main queue, one queued
 * before attaching and three from a worker, on the main thread and in order.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/QtMainQueue.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>

using QtMainQueueTest = FoundationTest;

TEST_F(QtMainQueueTest, QtLoopRunsMainBlocksQueuedFromWorkers) {
  Clock::useReal();
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::vector<int> order;
  dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(0); });  // before attaching
  Dispatch_attachToQtEventLoop();
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
    for (int i = 1; i <= 3; ++i)
      dispatch_async(dispatch_get_main_queue(), [&, i] {
        EXPECT_TRUE(NSThread::isMainThread());
        order.push_back(i);
        // The last block ends the loop with code 0, which the check on exec tells apart from the
        // timer's 1.
        if (i == 3) QCoreApplication::quit();
      });
  });
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });  // a hang fails instead of blocking
  EXPECT_EQ(app.exec(), 0);
  Dispatch_detachFromQtEventLoop();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}
