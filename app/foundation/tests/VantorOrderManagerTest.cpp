/*
 * Runs the order store against real files: the order database, the orders' pictures and the
 * keychain entry that says the database was once reset. Record writes are queued, so the tests
 * call the store, check what is not there yet, let Clock::runUntilIdle carry out the queue and
 * look again. relaunch() plays a new run of the app, so the next access opens the database afresh;
 * tests use it before they break the file or to prove what was really stored. Background saves
 * answer through a callback, and the answer is compared with what the files then hold.
 */
#include "app/foundation/VantorOrderManager.h"

#include "app/foundation/tests/OrderFixture.h"
#include "app/foundation/tests/ReadOnlyFile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGContext.h"
#include "platform/services/Keychain.h"

#include <sqlite3.h>

#include <algorithm>
#include <random>

namespace {

// Adds to the order fixture two views from outside the store: the database's path and the keychain
// flag.
class VantorOrderManagerTest : public OrderTest {
 protected:
  // Asks the default configuration on each call instead of keeping the path, so it follows the
  // configuration in force at that moment.
  std::string databaseFile() { return RLMRealmConfiguration::defaultConfiguration().fileURL; }
  // Empty when the keychain has no such entry. rebaseReaml stores 1 there when it resets the
  // database.
  std::optional<std::string> resetFlag() { return KeychainAccessor::passwordForAccount("DeleteAllRealm2", "Vantor"); }
};

TEST_F(VantorOrderManagerTest, TheSingletonIsMadeOnce) { EXPECT_EQ(VantorOrderManager::shareManager(), store()); }

TEST_F(VantorOrderManagerTest, DatabaseIsResetOnceAndTheFlagOutlivesAReinstall) {
  addOrder(spec("一寸"));
  ASSERT_TRUE(std::filesystem::exists(databaseFile()));
  // After the relaunch rebaseReaml meets a database from an earlier run and no flag, the one
  // situation here in which it deletes the file.
  relaunch();
  store()->rebaseReaml();
  EXPECT_EQ(resetFlag(), "1");
  EXPECT_FALSE(std::filesystem::exists(databaseFile()));
  EXPECT_TRUE(ids().empty());

  auto kept = addOrder(spec("二寸"));
  relaunch();
  // The flag is now 1, so this second call keeps the database and the order in it.
  store()->rebaseReaml();
  EXPECT_EQ(ids(), std::vector<std::string>{kept->orderId()});

  // A new app home (reinstall) with an old database file: the flag is still there.
  auto flagHome = keychainHome_;
  catalog_ = std::make_unique<CatalogFixture>(std::map<std::string, std::string>{});
  // Points the data home back at the folder that holds the flag, while the app home stays new. One
  // order is expected at the end: the one added in the new home, kept because of the flag, with
  // none from the old home.
  setenv("XDG_DATA_HOME", flagHome.c_str(), 1);
  relaunch();
  addOrder(spec("三寸"));
  relaunch();
  store()->rebaseReaml();
  EXPECT_EQ(ids().size(), 1u);
}

// The flag must be stored before the file goes, and an unreadable keychain
// is no first launch: either way the orders stay.
TEST_F(VantorOrderManagerTest, AKeychainThatFailsKeepsTheOrders) {
  auto order = addOrder(spec("一寸"));
  struct Case {
    const char* name;
    std::function<void()> breakKeychain;
  };
  const Case cases[] = {
      {"damaged store",
       [] {
         std::filesystem::create_directories(KeychainAccessor::storeFolder());
         std::ofstream(KeychainAccessor::storeFolder() + "/items.json") << "{broken";
       }},
      {"flag that reads false and cannot be replaced",
       [] {
         // Clears the damaged store the first case left, or this case would only repeat an
         // unreadable keychain. The flag then reads 0: a reset looks due, but the 1 cannot take
         // its place, so the file must stay.
         std::filesystem::remove_all(KeychainAccessor::storeFolder());
         KeychainAccessor::storePassword("DeleteAllRealm2", "0", "Vantor", false);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakKeychain();
    relaunch();
    store()->rebaseReaml();
    EXPECT_EQ(ids(), std::vector<std::string>{order->orderId()});
  }
}

TEST_F(VantorOrderManagerTest, SchemaVersionComesFromTheBuildNumber) {
  // The leading whole number of the build counts, so 1.2.3 gives 1. Text that does not start with
  // a number, a missing key and a negative number all give 0, and a JSON number works like its
  // text.
  const std::pair<const char*, uint64_t> cases[] = {
      {R"({"CFBundleVersion": "3"})", 3}, {R"({"CFBundleVersion": "1.2.3"})", 1},
      {R"({"CFBundleVersion": 12})", 12}, {R"({"CFBundleVersion": "build 7"})", 0},
      {R"({})", 0},                       {R"({"CFBundleVersion": "-4"})", 0},
  };
  for (auto& [info, version] : cases) {
    SCOPED_TRACE(info);
    relaunch();
    // The info has to be written and the bundle path set before rebaseReaml, which takes the
    // version from them.
    catalog_->writeInfo(info);
    NSBundle::setMainBundlePathForTests(catalog_->root());
    store()->rebaseReaml();
    auto c = RLMRealmConfiguration::defaultConfiguration();
    EXPECT_EQ(c.schemaVersion, version);
    // Version 0 leaves the compaction callback unset. The higher versions set one that asks for
    // compaction even when the used size equals the total, here 100 of 100.
    EXPECT_EQ(bool(c.shouldCompactOnLaunch), version > 0);
    if (c.shouldCompactOnLaunch) {
      EXPECT_TRUE(c.shouldCompactOnLaunch(100, 100));
    }
  }
}

TEST_F(VantorOrderManagerTest, WritesAreQueuedAndFetchIsNewestFirst) {
  store()->rebaseReaml();
  auto a = addOrder(spec("一寸"));
  auto b = addOrder(spec("二寸"));
  Clock::advance(1);
  auto c = KVRCameraOrder::createOrderWithProduct(spec("护照"), blue());
  // True means only that the order was accepted and its image written. The record follows when the
  // queue runs, so the list read next still lacks it.
  ASSERT_TRUE(store()->addOrder(c));
  EXPECT_EQ(ids(), (std::vector<std::string>{b->orderId(), a->orderId()}));  // not written yet
  Clock::runUntilIdle();
  EXPECT_EQ(ids(), (std::vector<std::string>{c->orderId(), b->orderId(), a->orderId()}));

  // Read back: the spec is linked and the image comes from its file.
  auto newest = store()->fetchOrders()[0];
  // A different object shows that the order came out of the database and not from memory, so the
  // checks below test what was stored.
  EXPECT_NE(newest, c);
  EXPECT_EQ(newest->product()->name(), "护照");
  EXPECT_EQ(newest->orderDate().timeIntervalSince1970(), c->orderDate().timeIntervalSince1970());
  ASSERT_TRUE(newest->hightDisplayImage());
  EXPECT_EQ(sizeOf(newest->hightDisplayImage()), "2x3");
}

TEST_F(VantorOrderManagerTest, FetchSortsByDateNotById) {
  auto early = addOrder(spec("一寸"));
  auto late = addOrder(spec("二寸"));
  // The newer id carries the older moment.
  late->setOrderDate(NSDate::dateWithTimeIntervalSince1970(early->orderDate().timeIntervalSince1970() - 60));
  // late is now dated 60 seconds before early: a sort by id would list it first, a sort by date
  // lists it last.
  store()->updateOrder(late);
  Clock::runUntilIdle();
  EXPECT_EQ(ids(), (std::vector<std::string>{early->orderId(), late->orderId()}));
}

TEST_F(VantorOrderManagerTest, OrdersShareSpecAndBackdropRecordsByName) {
  // Both custom sizes carry the same name, so they share one spec record and the later save
  // overwrites it. The first order, made at 600 by 800, therefore reads back 300 wide too.
  auto first = addOrder(VantorProduct::productWithWidth(600, 800));
  auto second = addOrder(VantorProduct::productWithWidth(300, 400));
  auto orders = store()->fetchOrders();
  ASSERT_EQ(orders.size(), 2u);
  for (auto& o : orders) {
    EXPECT_EQ(o->product()->name(), "自定义");
    EXPECT_EQ(o->product()->width_px(), 300);
    EXPECT_EQ(o->product()->height_mm(), 33);
  }
  auto realm = RLMRealm::defaultRealm();
  EXPECT_EQ(realm->allObjects<VantorProduct>().count(), 1u);

  auto white = [](std::string colour) {
    auto b = std::make_shared<VantorProductBackdrops>();
    b->setName("白色");
    b->setBegin_color(colour);
    b->setEnd_color(colour);
    return b;
  };
  auto a = spec("一寸"), b = spec("二寸");
  a->setBackdrops({white("16777215")});
  // 15263976 is 0xE8E8E8, 232 in each byte, and the colour reads back as that hex text. Both
  // backdrops have one name and so one record: the later colour shows on both orders, though the
  // first was saved with 16777215, which is 0xFFFFFF.
  b->setBackdrops({white("15263976")});
  addOrder(a);
  addOrder(b);
  auto newest = store()->fetchOrders();
  EXPECT_EQ(newest[0]->product()->backdrops()[0]->begin_color(), "E8E8E8");
  EXPECT_EQ(newest[1]->product()->backdrops()[0]->begin_color(), "E8E8E8");
}

TEST_F(VantorOrderManagerTest, AnExistingIdIsReplaced) {
  auto order = addOrder(spec("一寸"));
  auto again = KVRCameraOrder::createOrderWithProduct(spec("二寸"), red());
  // Taking over the first order's id turns the update into a replacement: status and spec come
  // from the new object and the count stays at one.
  again->setOrderId(order->orderId());
  again->updateOrderStatus(5);
  store()->updateOrder(again);
  Clock::runUntilIdle();
  auto orders = store()->fetchOrders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->status(), 5);
  EXPECT_EQ(orders[0]->product()->name(), "二寸");
}

TEST_F(VantorOrderManagerTest, KeepMaxDeletesTheOldestOfMoreThanThree) {
  std::vector<std::string> made;
  for (int i = 0; i < 5; ++i) made.push_back(addOrder(spec("一寸"))->orderId());
  // A call removes at most one order: five become four, then three, and the third call leaves
  // those three alone.
  store()->keepMax();
  Clock::runUntilIdle();
  EXPECT_EQ(ids(), (std::vector<std::string>{made[4], made[3], made[2], made[1]}));
  store()->keepMax();
  Clock::runUntilIdle();
  EXPECT_EQ(ids().size(), 3u);
  store()->keepMax();
  Clock::runUntilIdle();
  EXPECT_EQ(ids().size(), 3u);
}

TEST_F(VantorOrderManagerTest, DeleteKeepsTheImageFileAndTheSpec) {
  auto order = addOrder(spec("一寸"));
  store()->deleteOrder(order);
  EXPECT_EQ(ids().size(), 1u);  // queued
  Clock::runUntilIdle();
  EXPECT_TRUE(ids().empty());
  // Only the order's own record goes. The spec stays because orders whose specs have the same name
  // share its record.
  EXPECT_TRUE(std::filesystem::exists(order->imageFilePath()));
  EXPECT_EQ(RLMRealm::defaultRealm()->allObjects<VantorProduct>().count(), 1u);
}

TEST_F(VantorOrderManagerTest, AnOrderWhoseImageCannotBeWrittenIsNotRecorded) {
  // A missing image and a missing order are both refused at once, and the list is still empty
  // after the queue has run, so no record was left waiting.
  auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸"), nullptr);
  EXPECT_FALSE(store()->addOrder(order));
  EXPECT_FALSE(store()->addOrder(nullptr));
  // An image without pixels gives no PNG: no empty file stands for it.
  auto blank = KVRCameraOrder::createOrderWithProduct(
      spec("二寸"), std::make_shared<UIImage>(CGImageRef(), 1, UIImageOrientationUp));
  EXPECT_FALSE(store()->addOrder(blank));
  EXPECT_FALSE(std::filesystem::exists(blank->imageFilePath()));
  Clock::runUntilIdle();
  EXPECT_TRUE(ids().empty());
}

// The background add answers as addOrder would, on the main queue and never
// before it returns; a good order's file is its image's PNG and its record
// is in by the time afterWrites runs.
TEST_F(VantorOrderManagerTest, AnOrderAddedInTheBackgroundAnswersOnTheMainQueue) {
  const struct {
    const char* name;
    std::shared_ptr<KVRCameraOrder> order;
    bool stored;
  } cases[] = {
      {"with its image", KVRCameraOrder::createOrderWithProduct(spec("一寸"), blue()), true},
      {"without an image", KVRCameraOrder::createOrderWithProduct(spec("二寸"), nullptr), false},
      {"image without pixels",
       KVRCameraOrder::createOrderWithProduct(spec("三寸"), std::make_shared<UIImage>(CGImageRef(), 1, UIImageOrientationUp)),
       false},
      {"none", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<bool> answer;
    bool onMain = false, recordInAfterWrites = false;
    // The callbacks write to locals of this pass by reference, so the queue must be run before the
    // pass ends; a later answer would write to variables that are gone.
    store()->addOrderInBackground(c.order, [&](bool stored) {
      answer = stored;
      onMain = dispatch_queue_is_current(dispatch_get_main_queue());
    });
    // Asked for after the add, so it must find the record of a stored order and none for a refused
    // one.
    store()->afterWrites([&] {
      const auto now = ids();
      recordInAfterWrites = c.order && std::find(now.begin(), now.end(), c.order->orderId()) != now.end();
    });
    // Still unset even for the null order and the missing image: a refusal waits for the queue
    // like any other answer.
    EXPECT_FALSE(answer);
    Clock::runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.stored);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(recordInAfterWrites, c.stored);
    // The last case has no order to ask for a file path.
    if (!c.order) continue;
    auto file = NSData_dataWithContentsOfFile(c.order->imageFilePath());
    EXPECT_EQ(bool(file), c.stored);
    if (file) {
      EXPECT_TRUE(*file == UIImagePNGRepresentation(blue()));
    }
  }
  EXPECT_EQ(ids().size(), 1u);
}

// An order deleted while a picture is still being written on the worker
// (its own, or one queued before its own) stays deleted: the record the
// background add writes once its picture is there does not come back.
TEST_F(VantorOrderManagerTest, AnOrderDeletedWhilePicturesAreWrittenStaysDeleted) {
  // Noise compresses badly: its PNG takes a good while.
  auto slowPicture = [] {
    // 1500 by 1500 pixels of four bytes, 9,000,000 in all. The fixed seed gives the same noise on
    // each run, and an alpha of 255 keeps the colour bytes valid as premultiplied values, which
    // may not exceed alpha.
    std::vector<uint8_t> px(size_t(1500) * 1500 * 4);
    std::mt19937 rng(7);
    for (size_t i = 0; i < px.size(); i += 4) {
      const uint32_t v = rng();
      px[i] = uint8_t(v), px[i + 1] = uint8_t(v >> 8), px[i + 2] = uint8_t(v >> 16), px[i + 3] = 255;
    }
    auto c = CGBitmapContextCreate(px.data(), 1500, 1500, 8, 1500 * 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(c));
  };
  auto has = [this](const std::shared_ptr<KVRCameraOrder>& o) {
    const auto now = ids();
    return std::find(now.begin(), now.end(), o->orderId()) != now.end();
  };
  {
    SCOPED_TRACE("a new order whose own picture is being written");
    Clock::advance(1);
    auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸"), slowPicture());
    store()->addOrderInBackground(order);
    // No queue run lies between the add and this delete, so the delete comes before the record
    // exists. The save has to respect it once its picture is done.
    store()->deleteOrder(order);
    Clock::runUntilIdle();
    EXPECT_FALSE(has(order));
    EXPECT_TRUE(std::filesystem::exists(order->imageFilePath()));  // the file stays, as for any delete
  }
  {
    SCOPED_TRACE("a stored order saved again behind another's picture");
    auto stored = addOrder(spec("二寸"));
    Clock::advance(1);
    auto slow = KVRCameraOrder::createOrderWithProduct(spec("护照"), slowPicture());
    // slow goes first, so the picture of stored waits behind it while the delete comes in. Finding
    // slow in the list at the end shows that only the deleted order's write was dropped.
    store()->addOrderInBackground(slow);
    store()->addOrderInBackground(stored);
    store()->deleteOrder(stored);
    Clock::runUntilIdle();
    EXPECT_FALSE(has(stored));
    EXPECT_TRUE(has(slow));
  }
}

TEST_F(VantorOrderManagerTest, ADamagedDatabaseIsReportedAndLeftAlone) {
  // An ofstream creates no folders; without this the junk might not be written and the test would
  // run on a fresh database.
  std::filesystem::create_directories(documents());
  const std::string junk = "not a database at all, but keep me";
  std::ofstream(databaseFile()) << junk;
  EXPECT_TRUE(store()->fetchOrders().empty());
  auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸"), red());
  EXPECT_TRUE(store()->addOrder(order));  // the image is written; the record write fails in the queue
  Clock::runUntilIdle();
  EXPECT_TRUE(store()->fetchOrders().empty());
  // Compared byte for byte: neither the reads nor the refused write replaced or repaired the
  // damaged file.
  std::ifstream in(databaseFile());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), junk);
}

// The image file is written but the database will not take the record: the
// answer says the order is not stored, and the orders stored before stay.
TEST_F(VantorOrderManagerTest, ARecordTheDatabaseRefusesIsAnsweredAsNotStored) {
  // Shared by the two steps of the lock case: the connection that takes the exclusive lock must
  // stay open until mend rolls back and closes it.
  sqlite3* holder = nullptr;
  const std::string junk = "not a database at all";
  const struct {
    const char* name;
    // False when this user cannot break the database so.
    std::function<bool()> breakIt;
    std::function<void()> mend;
    // False where the junk overwrites the database: the earlier orders went with it, so there is
    // nothing to compare afterwards.
    bool keepsTheOrders;
  } cases[] = {
      {"damaged before it is opened",
       [&] {
         // Relaunches first, so the store meets the junk on opening. The next case leaves this out
         // and overwrites the file after ids() has read it in the same run.
         relaunch();
         std::ofstream(databaseFile(), std::ios::trunc) << junk;
         return true;
       },
       [&] { std::filesystem::remove(databaseFile()); }, false},
      {"damaged while open",
       [&] {
         std::ofstream(databaseFile(), std::ios::trunc) << junk;
         return true;
       },
       [&] { std::filesystem::remove(databaseFile()); }, false},
      {"locked past its timeout by another writer",
       [&] {
         // sqlite3_open can hand back a handle even when it fails, so mend must also run after a
         // failed break to close it.
         return sqlite3_open(databaseFile().c_str(), &holder) == SQLITE_OK &&
                sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
       },
       [&] {
         sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
         sqlite3_close(holder);
         holder = nullptr;
       },
       true},
      {"read-only",
       [&] {
         // Write permission is checked when a file is opened, so the database has to be opened
         // again after the change for it to count.
         relaunch();
         return makeFileReadOnly(databaseFile(), true);
       },
       [&] { makeFileReadOnly(databaseFile(), false); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relaunch();
    addOrder(spec("一寸"));
    ASSERT_FALSE(ids().empty());
    const auto before = ids();
    if (!c.breakIt()) {
      c.mend();
      std::printf("skipped \"%s\": this user cannot make it so\n", c.name);
      continue;
    }
    auto order = KVRCameraOrder::createOrderWithProduct(spec("二寸"), blue());
    std::optional<bool> answer;
    store()->addOrderInBackground(order, [&](bool stored) { answer = stored; });
    Clock::runUntilIdle();
    // Mended before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the file locked or read-only behind it.
    c.mend();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(std::filesystem::exists(order->imageFilePath())) << "the picture is written all the same";
    relaunch();
    if (!c.keepsTheOrders) continue;
    // Orders saved by earlier cases stay in the same file, so the list is compared with the one
    // read before the break and not with a fixed count.
    EXPECT_EQ(ids(), before);
    // Once the database takes writes again, the same order goes in.
    answer.reset();
    store()->addOrderInBackground(order, [&](bool stored) { answer = stored; });
    Clock::runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    EXPECT_EQ(ids().size(), before.size() + 1);
  }
}

// The database read-only (or not to be opened) when this run first opened
// it: once the user mends the cause, the next save stores its order, with no
// relaunch, into the same file, beside the orders it held.
TEST_F(VantorOrderManagerTest, ADatabaseWritableAgainTakesTheNextSaveWithoutARelaunch) {
  namespace fs = std::filesystem;
  // Where the last case parks the real database while a folder takes its place.
  const std::string aside = databaseFile() + ".aside";
  const struct {
    const char* name;
    // False when this user cannot break the database so.
    std::function<bool()> breakIt;
    std::function<void()> mend;
    bool listed;  // the orders read meanwhile
  } cases[] = {
      {"a read-only file", [&] { return makeFileReadOnly(databaseFile(), true); },
       [&] { makeFileReadOnly(databaseFile(), false); }, true},
      {"a read-only folder", [&] { return makeFileReadOnly(documents(), true); },
       [&] { makeFileReadOnly(documents(), false); }, true},
      {"a folder in the file's place",
       [&] {
         fs::rename(databaseFile(), aside);
         return fs::create_directory(databaseFile());
       },
       [&] {
         // fs::remove takes a folder only when it is empty, and the path must be free before the
         // database can be moved back to it.
         fs::remove(databaseFile());
         fs::rename(aside, databaseFile());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relaunch();
    addOrder(spec("一寸"));
    const auto before = ids();
    ASSERT_FALSE(before.empty());
    // The order is in the file by now. Relaunching before the break makes the ids() call after it
    // the first to open the database, in its broken state.
    relaunch();
    if (!c.breakIt()) {
      c.mend();
      std::printf("skipped \"%s\": this user cannot make it so\n", c.name);
      continue;
    }
    // A read-only database still lists its orders; a folder in its place reads as an empty list.
    EXPECT_EQ(ids().size(), c.listed ? before.size() : 0u);
    // Makes the new order later than the stored ones, so it belongs at the front of the
    // newest-first list, where after puts it.
    Clock::advance(1);
    auto order = KVRCameraOrder::createOrderWithProduct(spec("二寸"), blue());
    std::optional<bool> answer;
    store()->addOrderInBackground(order, [&](bool stored) { answer = stored; });
    Clock::runUntilIdle();
    c.mend();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);

    // Cleared so that the check below cannot take the refused save's answer for a new one. The
    // same order object is then saved again in the same run.
    answer.reset();
    store()->addOrderInBackground(order, [&](bool stored) { answer = stored; });
    Clock::runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    auto after = before;
    after.insert(after.begin(), order->orderId());
    EXPECT_EQ(ids(), after);
    relaunch();
    EXPECT_EQ(ids(), after) << "stored in the file the next launch opens";
    // mend moved the real database back, so no second copy is left beside it.
    EXPECT_FALSE(fs::exists(aside));
  }
}

}  // namespace
