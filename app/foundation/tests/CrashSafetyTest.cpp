// A process killed (SIGKILL) at random moments of its saves loses nothing it
// reported saved and leaves nothing torn: orders (image file, then record),
// keychain items and user defaults. Each round starts a child that saves in
// a loop and reports each finished save, kills it after a random delay, and
// checks the store as the next launch finds it. KALMORA_KILL_ROUNDS sets the
// number of rounds (longer runs by hand).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "app/foundation/KVRCameraOrder.h"
#include "app/foundation/VantorOrderManager.h"
#include "app/foundation/tests/CatalogFixture.h"
#include "app/foundation/tests/ChildProcess.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/Keychain.h"
#include "platform/services/RealmLite.h"

namespace fs = std::filesystem;

namespace {

// The children draw at this size and the parent compares the decoded width with it.
constexpr int kImageWidth = 96, kImageHeight = 72;

// Writes straight to the pipe, past the stdio buffer. A buffered line would die with the killed
// process, and a finished save would go uncounted.
void report(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) < 0) std::_Exit(4);
}

// The fill and the place of the white stripe vary with i, so neighbouring images differ: for i =
// 100 red is 2/7, green 0 and the stripe starts at x = 4. The image must be taken before the
// context is ended.
std::shared_ptr<UIImage> photo(int i) {
  UIGraphicsBeginImageContextWithOptions({kImageWidth, kImageHeight}, true, 1);
  CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), (i % 7) / 7.0, (i % 5) / 5.0, 0.5, 1);
  UIRectFill({0, 0, kImageWidth, kImageHeight});
  CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 1, 1, 1, 1);
  UIRectFill({double(i % kImageWidth), 0, 3, kImageHeight});
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

// Gives each spec two backdrops, the number the parent expects to read back. Name and width follow
// i % 3: 3 gives 二寸 at 295 px, 4 gives 一寸 at 296 px.
std::shared_ptr<VantorProduct> spec(int i) {
  auto p = std::make_shared<VantorProduct>();
  p->setName(i % 3 ? "一寸" : "二寸");
  p->setWidth_px(295 + i % 3);
  p->setHeight_px(413);
  std::vector<std::shared_ptr<VantorProductBackdrops>> backdrops;
  for (const char* name : {"白", "蓝"}) {
    auto b = std::make_shared<VantorProductBackdrops>();
    b->setName(name);
    backdrops.push_back(b);
  }
  p->setBackdrops(backdrops);
  return p;
}

// The bodies read this variable without a null check, so killedRound() must set it for each child.
const std::string kRound = "KALMORA_KILL_ROUND";

// Loops until killed. The store is opened before "ready" is reported, which keeps the set-up out
// of the time the parent measures.
KALMORA_TEST_CHILD_BODY(order_saves) {
  auto store = VantorOrderManager::shareManager();
  store->rebaseReaml();
  report("ready");
  // Each round starts 1000 further on, so round 2 draws its images and specs from 2000.
  for (int i = std::atoi(std::getenv(kRound.c_str())) * 1000;; ++i) {
    auto order = KVRCameraOrder::createOrderWithProduct(spec(i), photo(i));
    // An order that was refused is not reported, so the parent never looks for it.
    if (!store->addOrder(order)) continue;
    dispatch_main_queue_drain();  // the queued record write
    report("saved " + order->orderId());
  }
}

// The round is part of the account name, so rounds sharing the store do not overwrite each other.
// The password is the account with a "v" before it: "r3-0" holds "vr3-0", and the parent can check
// it from the name alone.
KALMORA_TEST_CHILD_BODY(keychain_saves) {
  report("ready");
  const std::string round = std::getenv(kRound.c_str());
  for (int i = 0;; ++i) {
    const std::string account = "r" + round + "-" + std::to_string(i);
    if (KeychainAccessor::storePassword(account, "v" + account, "Kill", false)) report("saved " + account);
  }
}

// There is no result to test here, so the report follows at once; the parent thereby demands that
// a value survives as soon as setObject has returned.
KALMORA_TEST_CHILD_BODY(defaults_saves) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  report("ready");
  const std::string round = std::getenv(kRound.c_str());
  for (int i = 0;; ++i) {
    const std::string key = "r" + round + "-" + std::to_string(i);
    defaults->setObject(Value("v" + key), key);
    report("saved " + key);
  }
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first, since it resets the test home that NSHomeDirectory() is then asked for.
    catalog_ = std::make_unique<CatalogFixture>(std::map<std::string, std::string>{});
    catalog_->writeInfo(R"({"CFBundleVersion": "3"})");
    home_ = NSHomeDirectory();
    xdg_ = home_ + "-xdg";
    // Children inherit this setting through start(), so they and the parent use the same data
    // folder. It lies beside the home, and TearDown removes it separately.
    setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    RLMRealm::resetForTesting();
    // Zero or text that is no number still gives one round.
    if (const char* r = std::getenv("KALMORA_KILL_ROUNDS")) rounds_ = std::max(1, std::atoi(r));
  }
  void TearDown() override {
    RLMRealm::resetForTesting();
    fs::remove_all(xdg_);
  }

  // One round: start the child, let it finish a few saves (0 to 2), kill it
  // at a random moment of the next one, and answer what it reported saved.
  // The moment is drawn over the time a save has been seen to take.
  std::vector<std::string> killedRound(const std::string& body, int round) {
    using Clock = std::chrono::steady_clock;
    ChildProcess child = ChildProcess::start(
        body, {{"KALMORA_HOME", home_}, {"KALMORA_BUNDLE", catalog_->root()}, {kRound, std::to_string(round)}});
    std::string line;
    // Other output before "ready" is passed over. If the child ends first, the loop stops with
    // some other text in line and the expectation below fails.
    while (child.readLine(&line) && line != "ready") {
    }
    EXPECT_EQ(line, "ready") << "the child did not start";
    std::vector<std::string> saved;
    auto last = Clock::now();
    for (int n = std::uniform_int_distribution<int>(0, 2)(rng_); n > 0 && child.readLine(&line); --n) {
      if (line.rfind("saved ", 0) != 0) {
        // A line that is no report must not use up one of the awaited saves, so this cancels the
        // loop's decrement.
        ++n;
        continue;
      }
      saved.push_back(line.substr(6));
      const auto now = Clock::now();
      // A running average that leans on the past: from 0.05 s, a save of 0.1 s gives 0.7 × 0.05 +
      // 0.3 × 0.1 = 0.065 s, and the kill then falls within 0.078 s.
      savePeriod_ = 0.7 * savePeriod_ + 0.3 * std::chrono::duration<double>(now - last).count();
      last = now;
    }
    // The range reaches a fifth past the usual save time, so a kill can also land just after a
    // save or early in the next.
    std::this_thread::sleep_for(std::chrono::duration<double>(
        std::uniform_real_distribution<double>(0, 1.2 * savePeriod_)(rng_)));
    child.kill();
    // Reports still in the pipe at the kill count as promises too, so they are picked out of the
    // remaining output below.
    ChildProcess::Exit e = child.wait();
    // The bodies never return, so a child that ended by itself has failed.
    EXPECT_TRUE(e.signalled) << e.output;
    size_t at = 0;
    while ((at = e.output.find("saved ", at)) != std::string::npos) {
      const size_t end = e.output.find('\n', at);
      if (end == std::string::npos) break;  // a report cut by the kill
      saved.push_back(e.output.substr(at + 6, end - at - 6));
      at = end;
    }
    return saved;
  }

  double savePeriod_ = 0.05;  // seconds, learnt as the saves come
  int rounds_ = 30;
  // The fixed seed repeats the drawn numbers from run to run, though not the exact point each kill
  // hits.
  std::mt19937 rng_{20261219};
  std::unique_ptr<CatalogFixture> catalog_;
  std::string home_, xdg_;
};

TEST_F(CrashSafety, KilledOrderSavesLoseNoOrderAndTearNothing) {
  // Grows over all rounds, so each launch must still find the orders of every earlier one.
  std::set<std::string> saved;
  size_t leftovers = 0;
  for (int round = 0; round < rounds_; ++round) {
    for (auto& id : killedRound("order_saves", round)) saved.insert(id);
    // The next launch: the store reopens the file the child left.
    RLMRealm::resetForTesting();
    auto store = VantorOrderManager::shareManager();
    store->rebaseReaml();
    std::string error;
    // Opening the store is checked by itself, so that a damaged file is reported with its error
    // and not as lost orders.
    ASSERT_TRUE(RLMRealm::defaultRealm(&error)) << "round " << round << ": " << error;
    std::set<std::string> stored;
    for (auto& order : store->fetchOrders()) {
      // There may be more orders here than were reported, as a kill can fall between the write and
      // its report. Those must be whole as well.
      stored.insert(order->orderId());
      ASSERT_TRUE(order->product()) << "order " << order->orderId() << " without its spec (round " << round << ")";
      EXPECT_EQ(order->product()->backdrops().size(), 2u) << order->orderId();
      // A date of 1e9 seconds lies in 2001, so an unset or zero date fails.
      EXPECT_GT(order->orderDate().timeIntervalSince1970(), 1e9) << order->orderId();
      auto image = order->hightDisplayImage();
      ASSERT_TRUE(image) << "order " << order->orderId() << " without a decodable image (round " << round << ")";
      EXPECT_EQ(image->size().width, kImageWidth);
    }
    for (auto& id : saved) ASSERT_TRUE(stored.count(id)) << "order " << id << " reported saved is lost (round " << round << ")";
    // No torn image file, whether a record names it yet or not.
    leftovers = 0;
    for (auto& e : fs::directory_iterator(home_ + "/Documents")) {
      const std::string name = e.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) {
        // Not a failure: a kill in the middle of a write may leave its temporary file behind. The
        // count starts anew each round, so the figure printed is that of the last one.
        ++leftovers;
        continue;
      }
      // Only names made entirely of digits are taken for image files; the folder may hold others.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      auto data = NSData_dataWithContentsOfFile(e.path().string());
      ASSERT_TRUE(data && UIImage::imageWithData(*data)) << "torn image file " << name << " (round " << round << ")";
    }
    RLMRealm::resetForTesting();  // closed before the next launch
  }
  RLMRealm::resetForTesting();
  std::printf("order store: %d kills, %zu orders reported saved, 0 lost, 0 torn, %zu temporary files left\n", rounds_,
              saved.size(), leftovers);
  // With 30 rounds at least 15 orders must have been reported, or the checks above had too little
  // to look at.
  EXPECT_GE(saved.size(), size_t(rounds_ / 2)) << "the kills came too early to test anything";
}

TEST_F(CrashSafety, KilledKeychainAndDefaultsWritesLoseNothing) {
  std::set<std::string> items, keys;
  // Every round here kills two children, one for each store, so half the rounds make about as many
  // kills.
  const int rounds = std::max(1, rounds_ / 2);
  for (int round = 0; round < rounds; ++round) {
    for (auto& a : killedRound("keychain_saves", round)) items.insert(a);
    // Asking for an account that was never stored brings out the status: a missing item is fine,
    // but ReadFailed means the store itself cannot be read.
    KeychainStatus status = KeychainStatus::Success;
    KeychainAccessor::passwordForAccount("none", "Kill", &status);
    ASSERT_NE(status, KeychainStatus::ReadFailed) << "the keychain store is damaged (round " << round << ")";
    for (auto& a : items)
      ASSERT_EQ(KeychainAccessor::passwordForAccount(a, "Kill"), std::optional<std::string>("v" + a))
          << "keychain item " << a << " (round " << round << ")";

    for (auto& k : killedRound("defaults_saves", round)) keys.insert(k);
    // The parent's own defaults are dropped and the home is set again, so that the values come
    // from what the child left on disk and not from memory.
    NSUserDefaults::resetForTests();
    Sandbox_setHomeForTests(home_);
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (auto& k : keys)
      ASSERT_EQ(defaults->stringForKey(k), std::optional<std::string>("v" + k)) << "default " << k << " (round " << round << ")";
  }
  std::printf("keychain: %d kills, %zu items reported saved, 0 lost; user defaults: %d kills, %zu values, 0 lost\n",
              rounds, items.size(), rounds, keys.size());
  EXPECT_GE(items.size(), size_t(rounds / 2));
  EXPECT_GE(keys.size(), size_t(rounds / 2));
}

}  // namespace
