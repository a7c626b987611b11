// Two copies of the app on one home, each opening a save sheet (which makes
// the order and its id) in the same second and saving afterwards.
#include "app/foundation/tests/ChildProcess.h"
#include "app/foundation/tests/OrderFixture.h"

#include "platform/foundation/Dispatch.h"

#include <unistd.h>

#include <cstdlib>
#include <set>

namespace {

// The fraction leaves room: adding 0.5 gives .7, still inside the same whole second.
constexpr double kSameSecond = 1700000500.2;

// Writes straight to descriptor 1, with no stream buffer to flush; the newline ends the line the
// parent waits for.
void report(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) < 0) std::_Exit(4);
}

// The other copy: makes its order once told to, then saves it.
KALMORA_TEST_CHILD_BODY(order_in_the_same_second) {
  Clock::useVirtual(kSameSecond + 0.5);
  auto spec = std::make_shared<VantorProduct>();
  spec->setName("二寸");
  auto order = KVRCameraOrder::createOrderWithProduct(spec, UIImage::imageWithData(kBlueBar));
  if (!VantorOrderManager::shareManager()->addOrder(order)) std::_Exit(5);
  // Runs what is queued on the main queue before reporting, since the parent checks the stored
  // result afterwards.
  dispatch_main_queue_drain();
  report("saved " + order->orderId());
}

using OrderTwoCopiesTest = OrderTest;

TEST_F(OrderTwoCopiesTest, OrdersMadeInOneSecondByTwoCopiesAreBothKept) {
  Clock::useVirtual(kSameSecond);
  // Made before the other copy starts but saved only after it has finished, so the store cannot
  // yet show the other's id when this one is chosen.
  auto mine = KVRCameraOrder::createOrderWithProduct(spec("一寸"), red());

  // The same home, bundle and keychain folder make both processes share one store.
  ChildProcess other = ChildProcess::start("order_in_the_same_second", {{"KALMORA_HOME", NSHomeDirectory()},
                                                                        {"KALMORA_BUNDLE", catalog_->root()},
                                                                        {"XDG_DATA_HOME", keychainHome_}});
  std::string line;
  // Skips other output until the report, or until there is nothing left to read.
  while (other.readLine(&line) && line.rfind("saved ", 0) != 0) {
  }
  const ChildProcess::Exit exit = other.wait();
  // Must come before substr(6), which throws on a line shorter than six characters.
  ASSERT_EQ(line.rfind("saved ", 0), 0u) << "the other copy did not save: " << exit.code << " " << exit.output;
  const std::string theirs = line.substr(6);

  ASSERT_TRUE(store()->addOrder(mine));
  Clock::runUntilIdle();
  EXPECT_NE(mine->orderId(), theirs) << "two orders share one id";
  std::set<std::string> stored;
  for (auto& order : store()->fetchOrders()) stored.insert(order->orderId());
  EXPECT_EQ(stored, (std::set<std::string>{mine->orderId(), theirs})) << "an order saved by one copy is lost";
  // Red is 1x1 and blue 2x3, so the size tells whose photo a file holds.
  EXPECT_EQ(imageSizeInFile(mine->imageFilePath()), "1x1") << "this copy's order shows the other's photo";
  EXPECT_EQ(imageSizeInFile(documents() + "/" + theirs), "2x3");
}

}  // namespace
