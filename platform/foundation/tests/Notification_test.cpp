/*
 * Tests delivery through the shared notification center: by name and sender, to blocks and to
 * target objects, on the poster's thread or an observer's queue. Observers without a queue have
 * run by the time the post returns, so those tests check their results at once, while the test
 * with a queue first runs the test clock until idle. The fixture resets the shared state around
 * each test.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/tests/FoundationTest.h"
#include "platform/foundation/NSNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using NotificationTest = FoundationTest;

struct Listener : NSObject {
  std::vector<std::string> heard;
};

}  // namespace

TEST_F(NotificationTest, DeliversByNameAndSenderWithUserInfo) {
  auto nc = NSNotificationCenter::defaultCenter();
  auto skin = std::make_shared<NSObject>(), other = std::make_shared<NSObject>();
  std::vector<std::string> any, fromSkin, all;
  auto t1 = nc->addObserverForName("ZSkinChangedNotificationKey", nullptr, nullptr,
                                   [&](const NSNotification& n) { any.push_back(n.userInfo.objectForKey("k")->stringValue()); });
  auto t2 = nc->addObserverForName("ZSkinChangedNotificationKey", skin, nullptr,
                                   [&](const NSNotification& n) { fromSkin.push_back(n.object == skin ? "skin" : "?"); });
  // With no name and no sender given, neither filter applies, so this observer also hears
  // VX.NetCheckChanged.
  auto t3 = nc->addObserverForName(std::nullopt, nullptr, nullptr, [&](const NSNotification& n) { all.push_back(n.name); });
  nc->postNotificationName("ZSkinChangedNotificationKey", skin, Value::Dictionary{{"k", "v1"}});
  nc->postNotificationName("ZSkinChangedNotificationKey", other, Value::Dictionary{{"k", "v2"}});
  nc->postNotificationName("VX.NetCheckChanged");
  EXPECT_EQ(any, (std::vector<std::string>{"v1", "v2"}));
  EXPECT_EQ(fromSkin, (std::vector<std::string>{"skin"}));
  EXPECT_EQ(all, (std::vector<std::string>{"ZSkinChangedNotificationKey", "ZSkinChangedNotificationKey", "VX.NetCheckChanged"}));

  nc->removeObserver(t1);
  // This post has no user info. The first handler dereferences "k" and so has to be removed before
  // it.
  nc->postNotificationName("ZSkinChangedNotificationKey", skin);
  EXPECT_EQ(any.size(), 2u);
  EXPECT_EQ(fromSkin.size(), 2u);
}

TEST_F(NotificationTest, TargetObserversAreWeakAndRemovable) {
  auto nc = NSNotificationCenter::defaultCenter();
  auto a = std::make_shared<Listener>();
  std::weak_ptr<Listener> wa = a;
  // The handler holds the listener weakly; a shared pointer stored in it would keep the listener
  // alive through its own registration.
  nc->addObserver(a, [wa](const NSNotification& n) { if (auto s = wa.lock()) s->heard.push_back(n.name); }, "x", nullptr);
  nc->addObserver(a, [wa](const NSNotification& n) { if (auto s = wa.lock()) s->heard.push_back(n.name); }, "y", nullptr);
  nc->postNotificationName("x");
  // Takes away only the registration for "x". The one for "y" stays until the removal without a
  // name below.
  nc->removeObserver(a.get(), std::string("x"), nullptr);
  nc->postNotificationName("x");
  nc->postNotificationName("y");
  EXPECT_EQ(a->heard, (std::vector<std::string>{"x", "y"}));
  nc->removeObserver(a);
  nc->postNotificationName("y");
  EXPECT_EQ(a->heard.size(), 2u);

  int calls = 0;
  auto b = std::make_shared<Listener>();
  // The handler never touches the listener, so a count of zero shows that the center itself stops
  // delivering once b is gone.
  nc->addObserver(b, [&calls](const NSNotification&) { ++calls; }, "z", nullptr);
  b.reset();  // gone without removing itself
  nc->postNotificationName("z");
  EXPECT_EQ(calls, 0);
}

TEST_F(NotificationTest, RemovalDuringAPostStopsLaterDelivery) {
  auto nc = NSNotificationCenter::defaultCenter();
  // Declared ahead of the first observer because its handler captures this variable by reference.
  // It is filled in before the post, when the handler reads it.
  std::shared_ptr<NSObject> second;
  int firstCalls = 0, secondCalls = 0;
  auto first = nc->addObserverForName("n", nullptr, nullptr, [&](const NSNotification&) {
    ++firstCalls;
    nc->removeObserver(second);
  });
  second = nc->addObserverForName("n", nullptr, nullptr, [&](const NSNotification&) { ++secondCalls; });
  // The first observer has to be told first for this to hold: it removes the second while the same
  // post is still being delivered.
  nc->postNotificationName("n");
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
}

TEST_F(NotificationTest, PostingThreadOrObserverQueue) {
  auto nc = NSNotificationCenter::defaultCenter();
  // Both flags start as the opposite of what is expected, so a handler that never runs fails the
  // test. This one is atomic because it is written on a background thread.
  std::atomic<bool> postedOnMain{true};
  bool queuedOnMain = false;
  auto t1 = nc->addObserverForName("w", nullptr, nullptr, [&](const NSNotification&) { postedOnMain = NSThread::isMainThread(); });
  auto t2 = nc->addObserverForName("w", nullptr, dispatch_get_main_queue(),
                                   [&](const NSNotification&) { queuedOnMain = NSThread::isMainThread(); });
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { nc->postNotificationName("w"); });
  // Lets the background post finish, and then the block it puts on the main queue, before the
  // flags are read.
  Clock::runUntilIdle();
  EXPECT_FALSE(postedOnMain);
  EXPECT_TRUE(queuedOnMain);
}
