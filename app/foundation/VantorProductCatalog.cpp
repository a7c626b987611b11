// The catalogue queries of VantorProduct. They keep no state: every call reads
// and parses the files again and builds new records.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "app/foundation/VantorProduct.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"
#include "platform/services/KeyValueMapper.h"

namespace {

using nlohmann::json;

void logCatalog(const std::string& message) { std::fprintf(stderr, "VantorProduct: %s\n", message.c_str()); }

// The file's JSON, or a discarded value when it is missing or does not parse.
// The shipped files are a few kilobytes; a file beyond this is not a
// catalogue, and parsing it would hold many times its size in memory.
constexpr uintmax_t kMaxCatalogFileBytes = 2 << 20;

json readCatalogFile(const std::string& relative) {
  std::string path = NSBundle::mainBundle()->bundlePath() + "/Resource.bundle/" + relative;
  // Only a regular file is read: a pipe there would block the caller for ever.
  std::error_code ec;
  const uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (ec) {
    logCatalog("cannot read catalogue file " + path);
    return json(json::value_t::discarded);
  }
  if (bytes > kMaxCatalogFileBytes) {
    logCatalog("catalogue file " + path + " holds " + std::to_string(bytes) + " bytes, more than " +
               std::to_string(kMaxCatalogFileBytes) + "; it is not read");
    return json(json::value_t::discarded);
  }
  auto data = NSData_dataWithContentsOfFile(path);
  if (!data) {
    logCatalog("cannot read catalogue file " + path);
    return json(json::value_t::discarded);
  }
  try {
    return json::parse(data->begin(), data->end());
  } catch (const json::exception& e) {
    logCatalog("catalogue file " + path + " is not valid JSON: " + e.what());
    return json(json::value_t::discarded);
  }
}

std::vector<std::string> readNames(const std::string& relative) {
  std::vector<std::string> names;
  json v = readCatalogFile(relative);
  if (!v.is_array()) {
    if (!v.is_discarded()) logCatalog(relative + " is not an array of group names");
    return names;
  }
  for (auto& e : v)
    if (e.is_string()) names.push_back(e.get<std::string>());
  return names;
}

// Group names come from a file; one that could leave the folder is refused.
bool isSafeGroupName(const std::string& g) {
  return !g.empty() && g != "." && g != ".." && g.find('/') == std::string::npos &&
         g.find('\0') == std::string::npos;
}

int64_t integerOf(const json& v) {
  if (v.is_number_integer()) return v.is_number_unsigned() ? int64_t(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX))
                                                            : v.get<int64_t>();
  if (v.is_number_float()) return Value(v.get<double>()).integerValue();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return Value(v.get<std::string>()).integerValue();
  return 0;
}

// Each group a list names, read once, in the list's order: a damaged list
// may name one group thousands of times, and every read parses its file.
std::vector<std::pair<std::string, VantorProduct::Products>> readGroupsOnce(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, VantorProduct::Products>> groups;
  std::set<std::string> seen;
  for (auto& g : names)
    if (seen.insert(g).second) groups.emplace_back(g, VantorProduct::getProductsWithName(g));
  return groups;
}

}  // namespace

std::vector<std::string> VantorProduct::getAllProductsName() { return readNames("VTRJson/index.json"); }

std::vector<std::string> VantorProduct::getRecommendProductsName() { return readNames("VTRJson/Recommend.json"); }

VantorProduct::Products VantorProduct::getProductsWithName(const std::string& group) {
  Products result;
  if (!isSafeGroupName(group)) {
    logCatalog("refusing group name '" + group + "'");
    return result;
  }
  json file = readCatalogFile("VTRJson/" + group + ".json");
  if (file.is_discarded()) return result;
  auto specs = file.is_object() ? file.find("specs") : file.end();
  if (!file.is_object() || specs == file.end() || !specs->is_array()) {
    logCatalog("group file " + group + ".json has no \"specs\" array");
    return result;
  }
  std::set<std::string> taken;
  for (auto& spec : *specs) {
    auto product = KeyValueMapper::objectWithKeyValues<VantorProduct>(spec);
    if (!product) continue;  // not a JSON object
    auto faces = spec.find("num_faces");
    if (faces == spec.end() || integerOf(*faces) != 1) continue;
    if (!taken.insert(product->name()).second) continue;
    result.push_back(product);
  }
  return result;
}

std::vector<VantorProduct::Products> VantorProduct::getAllProducts() {
  const auto names = getAllProductsName();
  const auto groups = readGroupsOnce(names);
  const std::map<std::string, Products> byName(groups.begin(), groups.end());
  std::vector<Products> all;
  for (auto& g : names) all.push_back(byName.at(g));
  return all;
}

std::map<std::string, VantorProduct::Products> VantorProduct::getAllProductsMap() {
  auto groups = readGroupsOnce(getAllProductsName());
  return std::map<std::string, Products>(groups.begin(), groups.end());
}

std::map<std::string, VantorProduct::Products> VantorProduct::getRecommendProductsMap() {
  auto groups = readGroupsOnce(getRecommendProductsName());
  return std::map<std::string, Products>(groups.begin(), groups.end());
}

VantorProduct::Products VantorProduct::getHotProducts() { return getProductsWithName("HOT"); }

std::shared_ptr<VantorProduct> VantorProduct::findProductByName(const std::string& name) {
  for (auto& [g, group] : readGroupsOnce(getAllProductsName()))
    for (auto& p : group)
      if (p->name() == name) return p;
  return nullptr;
}

VantorProduct::Products VantorProduct::getProductsWithSearchWord(const std::string& word) {
  Products result;
  if (word.empty()) return result;
  std::set<std::string> taken;
  for (auto& [g, group] : readGroupsOnce(getAllProductsName()))
    for (auto& p : group)
      if (p->name().find(word) != std::string::npos && taken.insert(p->name()).second) result.push_back(p);
  return result;
}

std::shared_ptr<VantorProduct> VantorProduct::productWithWidth(int64_t width, int64_t height) {
  auto p = std::make_shared<VantorProduct>();
  p->name_ = "自定义";
  p->width_px_ = width;
  p->height_px_ = height;
  // 11.8 pixels per millimetre, truncated towards zero.
  p->width_mm_ = Value(double(width) / 11.8).integerValue();
  p->height_mm_ = Value(double(height) / 11.8).integerValue();
  if (auto oneInch = findProductByName("一寸")) p->backdrops_ = oneInch->backdrops();
  return p;
}
