/*
 * Finds makeup records by family number and key, and turns file names into paths in the material
 * bundle. A lookup builds the family's table afresh and scans it, while the two listing functions
 * walk the same builders in kFamilies order. The object's only state is the bundle, opened at the
 * first path request.
 */
#include "app/render/catalogue/RQFaceBeautyHelper.h"

#include "app/render/catalogue/RQFaceBeautyTables.h"
#include "platform/foundation/NSPathUtilities.h"

#include <set>

namespace {
// The record fields that hold file names; a new field of that kind must be added here or
// catalogueFileNames leaves it out.
const char* const kFileKeys[] = {"icon", "filename", "filenameR", "filenameL", "filenameT", "filenameB"};
}  // namespace

std::optional<NSDictionary> RQFaceBeautyHelper::faceBeautyResourceDataWithType(int64_t type,
                                                                                const Value& subFeatureKey) const {
  if (!subFeatureKey.isString() || subFeatureKey.string().empty()) return std::nullopt;
  auto builder = rqcatalogue::builderForType(type);
  if (!builder) return std::nullopt;
  // The table lives only as long as this loop, so the record is returned by value.
  for (auto& [key, record] : builder())
    if (key == subFeatureKey.string()) return record;
  return std::nullopt;
}

void RQFaceBeautyHelper::initAssetBundle() {
  // Only a bundle that was opened is kept; after a null result the next call tries again.
  if (m_pAssetBundle) return;
  const std::string path = NSString_stringByAppendingPathComponent(NSBundle::mainBundle()->bundlePath(),
                                                                   "Materrial.bundle");
  m_pAssetBundle = NSBundle::bundleWithPath(path);
}

std::string RQFaceBeautyHelper::getResourcePath(const std::string& name, const std::string& type) {
  initAssetBundle();
  if (!m_pAssetBundle) return "";
  return m_pAssetBundle->pathForResource(name, type);
}

std::string RQFaceBeautyHelper::getDefectRemoveMaskPath() { return getResourcePath("defect_remove_mask", "png"); }

std::string RQFaceBeautyHelper::getMouthToothPath() { return getResourcePath("tooth_test", "pnga"); }

const std::vector<std::pair<int64_t, std::vector<std::string>>>& RQFaceBeautyHelper::catalogueKeys() {
  // Built on the first call and kept, so the returned reference stays valid and later calls build
  // no tables.
  static const auto keys = [] {
    std::vector<std::pair<int64_t, std::vector<std::string>>> all;
    for (int64_t family : rqcatalogue::kFamilies) {
      std::vector<std::string> names;
      for (auto& entry : rqcatalogue::builderForType(family)()) names.push_back(entry.first);
      all.emplace_back(family, std::move(names));
    }
    return all;
  }();
  return keys;
}

std::vector<std::string> RQFaceBeautyHelper::catalogueFileNames() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  // A lambda held in an auto variable cannot name itself, so it is passed in as self to descend
  // into "material". Lip gloss "A-1" thus adds its icon first, then its nested top and bottom
  // images.
  auto collect = [&](const NSDictionary& record, auto& self) -> void {
    for (const char* k : kFileKeys) {
      auto it = record.find(k);
      // insert reports false for a name already seen, so "eyebrow_mask.pnga", named by nine
      // records, is listed once, at its first place.
      if (it != record.end() && seen.insert(it->second.string()).second) names.push_back(it->second.string());
    }
    auto nested = record.find("material");
    if (nested != record.end()) self(nested->second.dictionary(), self);
  };
  for (int64_t family : rqcatalogue::kFamilies)
    for (auto& entry : rqcatalogue::builderForType(family)()) collect(entry.second, collect);
  return names;
}
