// libFuzzer target: the spec catalogue with one of its files replaced by the
// input (the first byte picks a group file, index.json or Recommend.json; the
// rest is the file), then every query. Nothing may crash, and the answers
// keep their rules: one spec per name in a group, search results hold the
// word, a custom spec has its sizes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>

#include "app/foundation/VantorProduct.h"
#include "platform/foundation/NSBundle.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInput = 128 * 1024;
const char* const kReplaced[] = {"寸照.json", "index.json", "Recommend.json"};

const std::string& folder() {
  static const std::string dir = [] {
    const std::string bundle = fuzzsupport::scratch() + "/bundle";
    const std::string json = bundle + "/Resource.bundle/VTRJson";
    fs::create_directories(json);
    for (auto& e : fs::directory_iterator(KALMORA_CATALOGUE_DIR))
      fs::copy_file(e.path(), json + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
    NSBundle::setMainBundlePathForTests(bundle);
    return json;
  }();
  return dir;
}

void checkGroup(const VantorProduct::Products& specs) {
  std::set<std::string> names;
  for (auto& p : specs) {
    if (!p) fuzzsupport::fault("a nil spec in a group");
    if (!names.insert(p->name()).second) fuzzsupport::fault("two specs of one name in a group");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size < 1 || size > kMaxInput) return 0;
  const std::string file = folder() + "/" + kReplaced[data[0] % 3];
  const std::vector<uint8_t> original = fuzzsupport::readFile(file);
  if (!fuzzsupport::writeFile(file, data + 1, size - 1)) fault("cannot write the scratch catalogue");

  auto names = VantorProduct::getAllProductsName();
  VantorProduct::getRecommendProductsName();
  for (size_t i = 0; i < names.size() && i < 8; ++i) checkGroup(VantorProduct::getProductsWithName(names[i]));
  VantorProduct::getRecommendProductsMap();
  checkGroup(VantorProduct::getHotProducts());
  if (auto one = VantorProduct::findProductByName("一寸"); one && one->name() != "一寸") fault("found the wrong spec");
  for (auto& p : VantorProduct::getProductsWithSearchWord("寸"))
    if (p->name().find("寸") == std::string::npos) fault("a search result without the word");
  auto custom = VantorProduct::productWithWidth(354, 472);
  if (custom->width_px() != 354 || custom->height_px() != 472 || custom->width_mm() != 29) fault("a wrong custom spec");

  fuzzsupport::writeFile(file, original);
  return 0;
}
