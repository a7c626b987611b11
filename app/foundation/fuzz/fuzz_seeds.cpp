// Writes the starting corpus of an app fuzz target into the folder named last:
//
//   foundation_fuzz_seeds catalogue <catalogue folder> <dir>   each shipped file, behind the byte that
//                                                               picks the file it replaces
//   foundation_fuzz_seeds orders <catalogue folder> <dir>      databases written by the order store

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/foundation/KVRCameraOrder.h"
#include "app/foundation/VantorOrderManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/RealmLite.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;
using fuzzsupport::readFile;
using fuzzsupport::writeFile;

namespace {

int catalogue(const std::string& from, const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(from, ec)) {
    if (e.path().extension() != ".json") continue;
    const std::string name = e.path().filename().string();
    const uint8_t pick = name == "index.json" ? 1 : name == "Recommend.json" ? 2 : 0;
    std::vector<uint8_t> bytes{pick};
    auto text = readFile(e.path().string());
    bytes.insert(bytes.end(), text.begin(), text.end());
    n += writeFile(dir + "/" + name, bytes);
  }
  return n;
}

std::shared_ptr<UIImage> swatch(double r) {
  UIGraphicsBeginImageContextWithOptions({3, 2}, true, 1);
  CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), r, 0.5, 0.25, 1);
  UIRectFill(CGRectMake(0, 0, 3, 2));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

// Through the store itself: the launch reset, then orders of catalogue specs
// and of a custom size, written on the main queue.
int orders(const std::string& from, const std::string& dir) {
  const std::string home = fuzzsupport::scratch() + "/home";
  const std::string bundle = fuzzsupport::scratch() + "/bundle";
  fs::create_directories(bundle + "/Resource.bundle");
  fs::copy(from, bundle + "/Resource.bundle/VTRJson", fs::copy_options::recursive);
  writeFile(bundle + "/Info.json", std::string(R"({"CFBundleVersion": "3"})"));
  NSBundle::setMainBundlePathForTests(bundle);
  Sandbox_setHomeForTests(home);
  setenv("XDG_DATA_HOME", (fuzzsupport::scratch() + "/xdg").c_str(), 1);
  auto store = VantorOrderManager::shareManager();
  store->rebaseReaml();
  int n = 0;
  std::vector<std::shared_ptr<VantorProduct>> specs = VantorProduct::getHotProducts();
  specs.resize(std::min<size_t>(specs.size(), 3));
  specs.push_back(VantorProduct::productWithWidth(600, 800));
  for (size_t i = 0; i < specs.size(); ++i) {
    store->addOrder(KVRCameraOrder::createOrderWithProduct(specs[i], swatch(0.2 * double(i))));
    dispatch_main_queue_drain();
    if (i == 0 || i + 1 == specs.size()) {
      const std::string file = RLMRealmConfiguration::defaultConfiguration().fileURL;
      n += writeFile(dir + "/orders-" + std::to_string(i + 1) + ".realm", readFile(file));
    }
  }
  if (!store->fetchOrders().empty()) store->deleteOrder(store->fetchOrders().back());
  // The delete waits for the image writes queued before it.
  store->afterWrites([] { RunLoop::stop(); });
  RunLoop::run();
  n += writeFile(dir + "/after-delete.realm", readFile(RLMRealmConfiguration::defaultConfiguration().fileURL));
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: foundation_fuzz_seeds catalogue|orders <catalogue folder> <dir>\n");
    return 2;
  }
  const std::string kind = argv[1], from = argv[2], dir = argv[3];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return 1;
  int n = kind == "catalogue" ? catalogue(from, dir) : kind == "orders" ? orders(from, dir) : -1;
  if (n < 0) return 2;
  std::printf("foundation_fuzz_seeds: %d %s seeds in %s\n", n, kind.c_str(), dir.c_str());
  return n > 0 ? 0 : 1;
}
