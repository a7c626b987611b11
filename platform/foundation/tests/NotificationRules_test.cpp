#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NotificationRules = FoundationTest;

// Removing an observer for a name and a sender leaves its other
// registrations.
TEST_F(NotificationRules, RemovalBySenderLeavesOtherSenders) {
  auto nc = NSNotificationCenter::defaultCenter();
  auto front = std::make_shared<NSObject>(), back = std::make_shared<NSObject>();
  int observer = 0;
  std::vector<std::string> heard;
  nc->addObserver(&observer, [&](const NSNotification&) { heard.push_back("front"); }, "flip", front);
  nc->addObserver(&observer, [&](const NSNotification&) { heard.push_back("back"); }, "flip", back);
  nc->removeObserver(&observer, std::string("flip"), front);
  nc->postNotificationName("flip", front);
  nc->postNotificationName("flip", back);
  EXPECT_EQ(heard, (std::vector<std::string>{"back"}));
  nc->removeObserver(&observer);
}

// An observer's queue: posted on that queue it is told at once; posted
// elsewhere it is told later, unless removed in between.
TEST_F(NotificationRules, ObserverQueuesTellAtOnceOrLater) {
  auto nc = NSNotificationCenter::defaultCenter();
  int told = 0;
  auto token = nc->addObserverForName("q", nullptr, dispatch_get_main_queue(), [&](const NSNotification&) { ++told; });
  nc->postNotificationName("q");
  EXPECT_EQ(told, 1) << "posted on the observer's own queue";

  auto worker = dispatch_queue_create("org.kalmora.poster", DISPATCH_QUEUE_SERIAL);
  dispatch_sync(worker, [&] { nc->postNotificationName("q"); });
  EXPECT_EQ(told, 1) << "queued for the main queue";
  nc->removeObserver(token);
  Clock::runUntilIdle();
  EXPECT_EQ(told, 1) << "removed before its queue ran it";
}

}  // namespace
