// The order store and the catalogue driven from outside into their failure
// paths: a Documents folder that cannot be written, a database of a newer
// build, deletes of what is gone, ids that would lead out of Documents or
// past the 64-bit range, records whose fields are missing or of another type,
// image files that are gone, huge or no files, saves from several threads at
// once, and catalogue files and spec archives of the wrong shape or type.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <thread>

#include "app/foundation/VantorOrderManager.h"
#include "app/foundation/VantorProduct.h"
#include "app/foundation/tests/ChildProcess.h"
#include "app/foundation/tests/OrderFixture.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/KeyedArchiver.h"

namespace fs = std::filesystem;

namespace {

class StoreFailureTest : public OrderTest {
 protected:
  std::shared_ptr<KVRCameraOrder> addOrder(const std::string& specName) {
    return OrderTest::addOrder(spec(specName));
  }
  void useBuild(const std::string& version) {
    relaunch();
    catalog_->writeInfo(R"({"CFBundleVersion": ")" + version + R"("})");
    NSBundle::setMainBundlePathForTests(catalog_->root());
    store()->rebaseReaml();
  }
};

TEST_F(StoreFailureTest, ADocumentsFolderThatCannotBeWrittenLosesNoOrder) {
  auto kept = addOrder("一寸");
  relaunch();
  // Documents turns into a file: neither the image nor the database can be written.
  const std::string aside = documents() + ".aside";
  fs::rename(documents(), aside);
  std::ofstream(documents()) << "in the way";

  Clock::advance(1);
  auto lost = KVRCameraOrder::createOrderWithProduct(spec("二寸"), blue());
  EXPECT_FALSE(lost->store());
  EXPECT_FALSE(store()->addOrder(lost));
  Clock::runUntilIdle();
  EXPECT_TRUE(ids().empty());

  fs::remove(documents());
  fs::rename(aside, documents());
  relaunch();
  EXPECT_EQ(ids(), std::vector<std::string>{kept->orderId()});
  auto back = store()->fetchOrders()[0];
  ASSERT_TRUE(back->hightDisplayImage());
  EXPECT_EQ(sizeOf(back->hightDisplayImage()), "1x1");
  EXPECT_FALSE(fs::exists(lost->imageFilePath()));
}

// An older build that finds the database of a newer one leaves it as it is;
// the newer build then finds every order it had.
TEST_F(StoreFailureTest, ADatabaseOfANewerBuildIsLeftWhole) {
  useBuild("5");
  auto a = addOrder("一寸");
  auto b = addOrder("二寸");
  useBuild("4");
  EXPECT_TRUE(ids().empty());
  Clock::advance(1);
  auto c = KVRCameraOrder::createOrderWithProduct(spec("护照"), red());
  store()->addOrder(c);  // the image is written; the record write fails in the queue
  store()->deleteOrder(a);
  Clock::runUntilIdle();
  useBuild("5");
  EXPECT_EQ(ids(), (std::vector<std::string>{b->orderId(), a->orderId()}));
}

TEST_F(StoreFailureTest, DeletingTwiceOrWhatWasNeverStoredChangesNothingElse) {
  auto neverStored = KVRCameraOrder::createOrderWithProduct(spec("一寸"), red());
  store()->deleteOrder(neverStored);  // before the database has any table
  Clock::runUntilIdle();
  EXPECT_TRUE(ids().empty());

  auto a = addOrder("一寸");
  auto b = addOrder("二寸");
  store()->deleteOrder(a);
  store()->deleteOrder(a);
  Clock::runUntilIdle();
  store()->deleteOrder(a);
  store()->deleteOrder(neverStored);
  store()->deleteOrder(nullptr);
  store()->updateOrder(nullptr);
  Clock::runUntilIdle();
  EXPECT_EQ(ids(), std::vector<std::string>{b->orderId()});
  EXPECT_FALSE(fs::exists(neverStored->imageFilePath()));
  EXPECT_TRUE(fs::exists(a->imageFilePath()));

  // A copy read back deletes the stored order; a deleted order can be added again.
  store()->deleteOrder(store()->fetchOrders()[0]);
  Clock::runUntilIdle();
  EXPECT_TRUE(ids().empty());
  EXPECT_TRUE(store()->addOrder(a));
  Clock::runUntilIdle();
  EXPECT_EQ(ids(), std::vector<std::string>{a->orderId()});
  EXPECT_EQ(RLMRealm::defaultRealm()->allObjects<VantorProduct>().count(), 2u);
}

// An id that is no plain file name never leads to a file outside Documents,
// whether the order is new or read back from the database.
TEST_F(StoreFailureTest, IdsThatWouldLeaveDocumentsNeverNameAFile) {
  fs::create_directories(documents());
  const std::string outside = NSHomeDirectory() + "/escape";
  NSData_writeToFile(kBlueBar, outside, true);
  const std::string badIds[] = {"../escape", "..", ".", "", "a/b", "/tmp/x", std::string("1\0/x", 4),
                                std::string("2\0x", 3)};
  for (const std::string& id : badIds) {
    SCOPED_TRACE(id);
    auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸"), red());
    order->setOrderId(id);
    EXPECT_FALSE(store()->addOrder(order));
    Clock::runUntilIdle();
    EXPECT_TRUE(ids().empty());

    // Recorded without its image (as a damaged database could hold it).
    store()->updateOrder(order);
    Clock::runUntilIdle();
    auto orders = store()->fetchOrders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]->orderId(), id);
    EXPECT_FALSE(orders[0]->hightDisplayImage());
    orders[0]->setHightDisplayImage(red());
    EXPECT_FALSE(orders[0]->store());
    store()->deleteOrder(orders[0]);
    Clock::runUntilIdle();
  }
  EXPECT_EQ(NSData_dataWithContentsOfFile(outside), kBlueBar);
  EXPECT_FALSE(fs::exists("/tmp/x"));
  EXPECT_FALSE(fs::exists(documents() + "/a"));
  EXPECT_FALSE(fs::exists(documents() + "/2"));  // the name cut at its zero byte
}

// The order table as another build might have left it: fields missing, or of
// another type.
struct LooseOrder : RLMObject {
  std::string orderId, orderDate, status, product;
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{"KVRCameraOrder",
                                   "orderId",
                                   {RLMMember("orderId", &LooseOrder::orderId),
                                    RLMMember("orderDate", &LooseOrder::orderDate),
                                    RLMMember("status", &LooseOrder::status),
                                    RLMMember("product", &LooseOrder::product)},
                                   {},
                                   RLMFactory<LooseOrder>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

TEST_F(StoreFailureTest, RecordsWithMissingOrWrongTypedFieldsReadAsEmptyValues) {
  fs::create_directories(documents());
  NSData_writeToFile(kBlueBar, documents() + "/1600000000", true);
  {
    auto realm = RLMRealm::defaultRealm();
    ASSERT_TRUE(realm);
    auto loose = std::make_shared<LooseOrder>();
    loose->orderId = "1600000000";
    loose->orderDate = "yesterday";
    loose->status = "many";
    loose->product = "no such spec";
    ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(loose); }));
  }
  relaunch();
  auto orders = store()->fetchOrders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->orderId(), "1600000000");
  EXPECT_EQ(orders[0]->orderDate().timeIntervalSince1970(), 0);
  EXPECT_EQ(orders[0]->status(), 0);
  EXPECT_FALSE(orders[0]->product());  // a link to nothing reads as none
  EXPECT_EQ(orders[0]->imgPath(), "");
  ASSERT_TRUE(orders[0]->hightDisplayImage());
  EXPECT_EQ(sizeOf(orders[0]->hightDisplayImage()), "2x3");

  // The table takes the missing field and new orders beside the old one.
  auto fresh = addOrder("一寸");
  EXPECT_EQ(ids().size(), 2u);
  relaunch();
  std::set<std::string> stored;
  for (auto& o : store()->fetchOrders()) stored.insert(o->orderId());
  EXPECT_EQ(stored, (std::set<std::string>{"1600000000", fresh->orderId()}));
}

// The album asks a stored order for its image again and again; a file that
// is gone, a folder or a cut-off PNG in its place gives no image each time,
// and the order can still be deleted.
TEST_F(StoreFailureTest, AStoredOrderWhoseImageIsGoneShowsNoImage) {
  auto order = addOrder("一寸");
  const std::string path = order->imageFilePath();
  const auto png = *NSData_dataWithContentsOfFile(path);
  relaunch();
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"removed", [&] { fs::remove(path); }},
      {"a folder", [&] { fs::create_directories(path); }},
      {"cut off", [&] { NSData_writeToFile(NSData(png.begin(), png.begin() + png.size() / 2), path, false); }},
      {"empty", [&] { NSData_writeToFile(NSData(), path, false); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},  // reading it would wait for ever
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    c.damage();
    auto back = store()->fetchOrders();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0]->hightDisplayImage());
    EXPECT_FALSE(back[0]->hightDisplayImage());
  }
  fs::remove_all(path);
  auto back = store()->fetchOrders()[0];
  EXPECT_FALSE(back->hightDisplayImage());
  NSData_writeToFile(png, path, true);  // the next ask reads the file again
  EXPECT_TRUE(back->hightDisplayImage());
  store()->deleteOrder(back);
  Clock::runUntilIdle();
  EXPECT_TRUE(ids().empty());
}

// An order's image file far larger than any image the store writes (or the
// decoder takes) is not read into memory; nor is one a byte past 256 MiB.
KALMORA_TEST_CHILD_BODY(huge_order_image) {
  CatalogFixture catalogue({});
  for (const uintmax_t size : {uintmax_t(1) << 30, (uintmax_t(1) << 28) + 1}) {
    KVRCameraOrder order;
    order.setOrderId("1700000000");
    const std::string path = order.imageFilePath();
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "\x89PNG";
    fs::resize_file(path, size);  // sparse: takes no room
    const long baseline = ChildProcess_resetPeakRssKb();
    const bool image = bool(order.hightDisplayImage());
    std::printf("\nresult: %s\nbaseline %ld peak %ld\n", image ? "image" : "nil", baseline, ChildProcess_peakRssKb());
  }
}

TEST(OrderImageFile, AHugeFileIsNotReadIntoMemory) {
  ChildProcess child = ChildProcess::start("huge_order_image");
  ChildProcess::Exit e = child.wait();
  ASSERT_FALSE(e.signalled) << e.output;
  ASSERT_EQ(e.code, 0) << e.output;
  // One report per size, each refused without reading.
  size_t at = 0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    long baseline = -1, peak = -1;
    at = e.output.find("result: ", at);
    ASSERT_NE(at, std::string::npos) << e.output;
    EXPECT_EQ(e.output.compare(at, 11, "result: nil"), 0) << e.output;
    at = e.output.find("baseline ", at);
    ASSERT_NE(at, std::string::npos) << e.output;
    std::sscanf(e.output.c_str() + at, "baseline %ld peak %ld", &baseline, &peak);
    EXPECT_LT(peak - baseline, 32 * 1024) << e.output;
  }
  EXPECT_NE(e.output.find("268435457 bytes, more than 268435456; it is not read"), std::string::npos) << e.output;
  EXPECT_NE(e.output.find("it is not read"), std::string::npos) << e.output;
}

// A clock far outside the range of ids: every order still gets an id that
// names a file, and the ids never run past the largest one.
TEST_F(StoreFailureTest, AClockOutOfRangeStillGivesIds) {
  struct Case {
    double now;
    std::vector<std::string> ids;
  } cases[] = {
      {1e300, {"9223372036854775807", "9223372036854775807"}},
      {9223372036854775807.0 - 4096, {"9223372036854771712", "9223372036854771713"}},
      {-1e300, {"-9223372036854775807", "-9223372036854775806"}},
      {-0.5, {"0", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    KVRCameraOrder::resetIssuedIdsForTests();
    Clock::useVirtual(c.now);
    std::vector<std::string> got;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸"), red());
      EXPECT_TRUE(order->store());
      got.push_back(order->orderId());
    }
    EXPECT_EQ(got, c.ids);
  }
}

// Saves from several threads at once: each order gets its own id and file,
// and every record is written.
TEST_F(StoreFailureTest, ConcurrentSavesKeepEveryOrder) {
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<KVRCameraOrder>> orders(kThreads);
  std::vector<int> added(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      orders[i] = KVRCameraOrder::createOrderWithProduct(spec("一寸"), i % 2 ? red() : blue());
      added[i] = store()->addOrder(orders[i]);
    });
  for (auto& t : threads) t.join();
  Clock::runUntilIdle();
  std::set<std::string> made;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(added[i]) << i;
    made.insert(orders[i]->orderId());
    EXPECT_EQ(imageSizeInFile(orders[i]->imageFilePath()), i % 2 ? "1x1" : "2x3") << i;
  }
  EXPECT_EQ(made.size(), size_t(kThreads));
  auto fetched = ids();
  EXPECT_EQ(std::set<std::string>(fetched.begin(), fetched.end()), made);
}

std::vector<std::string> names(const VantorProduct::Products& products) {
  std::vector<std::string> out;
  for (auto& p : products) out.push_back(p->name());
  return out;
}

// Catalogue values of an unexpected JSON type read as the nearest value the
// field can hold, or as nothing; none stops the query.
TEST(CatalogueFailure, ValuesOfTheWrongTypeAreReadOrDropped) {
  CatalogFixture catalog({{"index.json", R"(["G"])"}, {"G.json", R"J({"specs": [
      null, 3, [], {},
      {"name": "text faces", "num_faces": "1"},
      {"name": "float faces", "num_faces": 1.0},
      {"name": "word faces", "num_faces": "one"},
      {"name": "null faces", "num_faces": null},
      {"name": "list faces", "num_faces": [1]},
      {"name": 7, "num_faces": 1},
      {"name": "sizes", "num_faces": 1, "width_px": "abc", "height_px": 1e30, "max_bytes": -1e30,
       "width_mm": null, "height_mm": [35], "density_ppi": {"v": 300}},
      {"name": "not a list", "num_faces": 1, "backdrops": {"name": "白色"}},
      {"name": "mixed list", "num_faces": 1, "backdrops": ["白色", null, 1,
        {"name": "白", "begin_color": 255.0, "end_color": "abc"},
        {"name": "蓝", "begin_color": null, "end_color": [1]},
        {"name": "大", "begin_color": 18446744073709551615, "end_color": "68719476736"}]},
      {"name": "true faces", "num_faces": true},
      {"name": "cut faces", "num_faces": 1.9}]})J"}});
  const auto specs = VantorProduct::getProductsWithName("G");
  // A true counts as 1, and a fraction is cut towards zero as the number's
  // integer value is.
  EXPECT_EQ(names(specs), (std::vector<std::string>{"text faces", "float faces", "7", "sizes", "not a list",
                                                    "mixed list", "true faces", "cut faces"}));
  ASSERT_EQ(specs.size(), 8u);
  const auto& sizes = specs[3];
  EXPECT_EQ(sizes->width_px(), 0);
  EXPECT_EQ(sizes->height_px(), INT64_MAX);
  EXPECT_EQ(sizes->max_bytes(), INT64_MIN);
  EXPECT_EQ(sizes->width_mm(), 0);
  EXPECT_EQ(sizes->height_mm(), 0);
  EXPECT_EQ(sizes->density_ppi(), 0);
  EXPECT_TRUE(specs[4]->backdrops().empty());
  const auto& backdrops = specs[5]->backdrops();
  ASSERT_EQ(backdrops.size(), 3u);
  EXPECT_EQ(backdrops[0]->begin_color(), "FF");
  EXPECT_EQ(backdrops[0]->end_color(), "0");
  EXPECT_EQ(backdrops[1]->begin_color(), "0");
  EXPECT_EQ(backdrops[1]->end_color(), "0");
  EXPECT_EQ(backdrops[2]->begin_color(), "FFFFFFFFF");  // nine digits at most
  EXPECT_EQ(backdrops[2]->end_color(), "000000000");
}

TEST(CatalogueFailure, FilesOfTheWrongShapeGiveEmptyAnswers) {
  struct Case {
    const char* index;
    const char* group;  // G.json, or a folder or a pipe of that name
    std::vector<std::string> groups;
  } cases[] = {
      {R"([1, null, "G", ["G"]])", R"({"specs": null})", {"G"}},
      {R"(["G"])", R"({"specs": {"name": "一寸", "num_faces": 1}})", {"G"}},
      {R"(["G"])", R"([{"name": "一寸", "num_faces": 1}])", {"G"}},
      {R"(["G"])", "7", {"G"}},
      {R"(["G"])", "\xEF\xBB\xBF{\"specs\": [{\"name\": \"一寸\", \"num_faces\": 1}]", {"G"}},
      {R"(["G"])", "(folder)", {"G"}},
      {R"(["G"])", "(pipe)", {"G"}},  // reading it would wait for ever
      {R"("G")", R"({"specs": []})", {}},
      {"null", R"({"specs": []})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " / " + c.group);
    CatalogFixture catalog({{"index.json", c.index}, {"Recommend.json", c.index}});
    const std::string file = catalog.root() + "/Resource.bundle/VTRJson/G.json";
    if (c.group == std::string("(folder)"))
      fs::create_directories(file);
    else if (c.group == std::string("(pipe)"))
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else
      catalog.write("G.json", c.group);
    EXPECT_EQ(VantorProduct::getAllProductsName(), c.groups);
    EXPECT_EQ(VantorProduct::getRecommendProductsName(), c.groups);
    EXPECT_TRUE(VantorProduct::getProductsWithName("G").empty());
    EXPECT_FALSE(VantorProduct::findProductByName("一寸"));
    EXPECT_TRUE(VantorProduct::getProductsWithSearchWord("寸").empty());
    EXPECT_TRUE(VantorProduct::getHotProducts().empty());
    auto custom = VantorProduct::productWithWidth(600, 800);
    EXPECT_EQ(custom->name(), "自定义");
    EXPECT_TRUE(custom->backdrops().empty());
    for (auto& [group, products] : VantorProduct::getAllProductsMap()) EXPECT_TRUE(products.empty()) << group;
  }
}

// A spec archive that is cut off, of another class or with fields of the
// wrong type: nothing, or the fields read as near as they can.
TEST(SpecArchiveFailure, DamagedArchivesGiveNothingOrTheReadableFields) {
  auto spec = std::make_shared<VantorProduct>();
  spec->setName("一寸");
  spec->setWidth_px(295);
  const NSData whole = NSKeyedArchiver::archivedDataWithRootObject(*spec);
  const std::string noArchives[] = {std::string(whole.begin(), whole.begin() + whole.size() / 2), "", "{}",
                                    "[]", R"({"$class": "NoSuchClass", "name": "一寸"})", "null"};
  for (const std::string& text : noArchives)
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(NSData(text.begin(), text.end()))) << text;

  const std::string loose = R"({"$class": "VantorProduct", "name": 7, "ids": null, "width_px": "600",
      "height_px": 1e30, "max_bytes": [1], "other_requirement": {"a": 1},
      "backdrops": [{"$class": "VantorProduct", "name": "x"}, "text", null,
                    {"$class": "VantorProductBackdrops", "name": "白", "begin_color": 255, "end_color": true}]})";
  auto back = std::dynamic_pointer_cast<VantorProduct>(
      NSKeyedUnarchiver::unarchiveObjectWithData(NSData(loose.begin(), loose.end())));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name(), "7");
  EXPECT_EQ(back->ids(), "");
  EXPECT_EQ(back->width_px(), 600);
  EXPECT_EQ(back->height_px(), INT64_MAX);
  EXPECT_EQ(back->max_bytes(), 0);
  ASSERT_EQ(back->backdrops().size(), 1u);
  EXPECT_EQ(back->backdrops()[0]->name(), "白");
  EXPECT_EQ(back->backdrops()[0]->begin_color(), "FF");
  EXPECT_EQ(back->backdrops()[0]->end_color(), "1");
  // Under the backdrops key a spec is no backdrop, and a spec of backdrops no spec.
  const std::string wrongRoot = R"({"$class": "VantorProductBackdrops", "name": "白"})";
  EXPECT_FALSE(std::dynamic_pointer_cast<VantorProduct>(
      NSKeyedUnarchiver::unarchiveObjectWithData(NSData(wrongRoot.begin(), wrongRoot.end()))));
}

// Group names from the index never reach a file outside the catalogue folder,
// nor a name the file system refuses.
TEST(CatalogueFailure, GroupNamesThatAreNoFileNamesAreRefused) {
  const std::string spec = R"({"specs": [{"name": "一寸", "num_faces": 1}]})";
  CatalogFixture catalog({});
  std::ofstream(catalog.root() + "/Resource.bundle/outside.json") << spec;
  std::ofstream(catalog.root() + "/Resource.bundle/VTRJson/.json") << spec;
  const std::string longName(300, 'g');
  catalog.write("index.json", R"(["../outside", "..", ".", "", "a/b", ")" + longName + R"("])");
  EXPECT_EQ(VantorProduct::getAllProductsName().size(), 6u);
  for (const auto& group : VantorProduct::getAllProducts()) EXPECT_TRUE(group.empty());
  EXPECT_FALSE(VantorProduct::findProductByName("一寸"));
  EXPECT_TRUE(VantorProduct::getProductsWithName(std::string("HOT\0/../outside", 15)).empty());
  // Cut at its zero byte the name would read the file "G".
  catalog.write("G", spec);
  EXPECT_TRUE(VantorProduct::getProductsWithName(std::string("G\0", 2)).empty());
}

}  // namespace
