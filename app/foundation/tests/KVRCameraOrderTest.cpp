#include "app/foundation/tests/OrderFixture.h"

#include "platform/foundation/NSFileManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using KVRCameraOrderTest = OrderTest;

TEST_F(KVRCameraOrderTest, CreationSetsProductIdDateStatusAndImage) {
  Clock::useVirtual(1700000123.75);
  auto product = spec("一寸");
  auto order = KVRCameraOrder::createOrderWithProduct(product, red());
  EXPECT_EQ(order->product(), product);
  EXPECT_EQ(order->orderId(), "1700000123");  // the fraction is dropped, not rounded
  EXPECT_EQ(order->orderDate().timeIntervalSince1970(), 1700000123.75);
  EXPECT_EQ(order->status(), 0);
  EXPECT_EQ(order->imgPath(), "");
  ASSERT_TRUE(order->hightDisplayImage());
  EXPECT_EQ(sizeOf(order->hightDisplayImage()), "1x1");
  EXPECT_EQ(order->imageFilePath(), documents() + "/1700000123");
  EXPECT_EQ(KVRCameraOrder::sharedSchema().primaryKey, "orderId");
  EXPECT_EQ(KVRCameraOrder::ignoredProperties(), std::vector<std::string>{"hightDisplayImage"});
  order->updateOrderStatus(2);
  EXPECT_EQ(order->status(), 2);
}

TEST_F(KVRCameraOrderTest, StoreWritesThePngOnce) {
  auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸"), red());
  ASSERT_TRUE(order->store());
  EXPECT_EQ(imageSizeInFile(order->imageFilePath()), "1x1");
  // A second store finds the file and leaves it.
  NSData_writeToFile(kBlueBar, order->imageFilePath(), true);
  EXPECT_TRUE(order->store());
  EXPECT_EQ(NSData_dataWithContentsOfFile(order->imageFilePath()), kBlueBar);
}

TEST_F(KVRCameraOrderTest, WithoutAnImageNothingIsStored) {
  auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸"), nullptr);
  EXPECT_FALSE(order->hightDisplayImage());
  EXPECT_FALSE(order->store());
  EXPECT_FALSE(std::filesystem::exists(order->imageFilePath()));
  order->setHightDisplayImage(blue());
  order->setHightDisplayImage(nullptr);  // ignored
  EXPECT_EQ(sizeOf(order->hightDisplayImage()), "2x3");
}

// Orders made within one second keep their own image files.
TEST_F(KVRCameraOrderTest, OrdersOfTheSameSecondGetTheirOwnIds) {
  Clock::useVirtual(1700000000.1);
  auto first = KVRCameraOrder::createOrderWithProduct(spec("一寸"), red());
  Clock::advance(0.5);
  auto second = KVRCameraOrder::createOrderWithProduct(spec("一寸"), blue());
  EXPECT_EQ(first->orderId(), "1700000000");
  EXPECT_EQ(second->orderId(), "1700000001");
  ASSERT_TRUE(first->store());
  ASSERT_TRUE(second->store());
  EXPECT_EQ(imageSizeInFile(first->imageFilePath()), "1x1");
  EXPECT_EQ(imageSizeInFile(second->imageFilePath()), "2x3");

  // A file left by an earlier launch is not taken over either.
  KVRCameraOrder::resetIssuedIdsForTests();
  NSData_writeToFile(kRedDot, documents() + "/1700000002", true);
  Clock::useVirtual(1700000002.0);
  EXPECT_EQ(KVRCameraOrder::createOrderWithProduct(spec("一寸"), blue())->orderId(), "1700000003");
}

// The last id another copy of the app handed out, as it left it beside the
// images, is skipped unless it lies more than an hour ahead of the clock (a
// clock set wrong); the file then holds the id handed out here.
TEST_F(KVRCameraOrderTest, TheLastIdOfAnotherCopyIsSkippedUnlessFarAhead) {
  const struct {
    const char* name;
    const char* left;  // nullptr: no file
    const char* id;
  } cases[] = {
      {"no id left", nullptr, "1700000000"},
      {"this second's id", "1700000000", "1700000001"},
      {"an id of the past", "1699999990", "1700000000"},
      {"an id an hour ahead", "1700003600", "1700003601"},
      {"an id over an hour ahead", "1700003601", "1700000000"},
      {"a longer number far ahead", "99999999999", "1700000000"},
      {"no number", "late", "1700000000"},
      {"an empty file", "", "1700000000"},
  };
  const std::string path = documents() + "/.last-order-id";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVRCameraOrder::resetIssuedIdsForTests();
    if (c.left) {
      std::filesystem::create_directories(documents());
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.left;
    }
    Clock::useVirtual(1700000000.4);
    EXPECT_EQ(KVRCameraOrder::createOrderWithProduct(spec("一寸"), red())->orderId(), c.id);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.id) << "the id left for the other copy";
  }
}

// Another copy of the app choosing an id holds the last id's lock: this copy
// chooses once it lets go, past the id it left.
TEST_F(KVRCameraOrderTest, AnIdIsChosenOnlyOnceAnotherCopyLetsTheLastIdGo) {
  KVRCameraOrder::resetIssuedIdsForTests();
  std::filesystem::create_directories(documents());
  const std::string path = documents() + "/.last-order-id";
  const int other = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  Clock::useVirtual(1700000000.4);
  const auto product = spec("一寸");
  const auto photo = red();
  std::string id;
  std::thread mine([&] { id = KVRCameraOrder::createOrderWithProduct(product, photo)->orderId(); });
  // Time for an id chosen without the lock to be chosen from the empty file.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::pwrite(other, "1700000005", 10, 0), 10);
  ::close(other);  // lets the lock go
  mine.join();
  EXPECT_EQ(id, "1700000006");
}

TEST_F(KVRCameraOrderTest, ImageIsLoadedFromItsFileOnFirstUse) {
  KVRCameraOrder stored;
  stored.setOrderId("1699999999");
  std::string path = documents() + "/1699999999";
  EXPECT_FALSE(stored.hightDisplayImage());  // no file yet
  EXPECT_FALSE(stored.hightDisplayImage());
  NSData_writeToFile({'n', 'o', 't', ' ', 'p', 'n', 'g'}, path, true);
  EXPECT_FALSE(stored.hightDisplayImage());  // does not decode
  NSData_writeToFile(kBlueBar, path, true);
  ASSERT_TRUE(stored.hightDisplayImage());
  EXPECT_EQ(sizeOf(stored.hightDisplayImage()), "2x3");
  std::filesystem::remove(path);
  EXPECT_TRUE(stored.hightDisplayImage());  // kept in memory once loaded
}

TEST_F(KVRCameraOrderTest, AnIdThatIsNoFileNameIsRefused) {
  for (const char* id : {"", "..", "../../escape", "a/b"}) {
    KVRCameraOrder order;
    order.setOrderId(id);
    order.setHightDisplayImage(red());
    EXPECT_EQ(order.imageFilePath(), "") << id;
    EXPECT_FALSE(order.store()) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(NSHomeDirectory() + "/escape"));
}

}  // namespace
