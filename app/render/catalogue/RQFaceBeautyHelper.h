// The makeup material catalogue: nine families of records keyed by a short
// text, and the paths of their files in "Materrial.bundle".
//
//   RQFaceBeautyHelper helper;
//   auto blush = helper.faceBeautyResourceDataWithType(21, "H-2");   // nullopt when unknown
//   std::string path = helper.getResourcePath((*blush)["filename"].string(), "");  // "" when missing
#pragma once

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RQFaceBeautyHelper : public NSObject {
 public:
  // The key may be any value; only a non-empty text finds a record.
  std::optional<NSDictionary> faceBeautyResourceDataWithType(int64_t type, const Value& subFeatureKey) const;
  std::optional<NSDictionary> faceBeautyResourceDataWithType(int64_t type, const char* subFeatureKey) const {
    return faceBeautyResourceDataWithType(type, Value(subFeatureKey));
  }
  // Full path inside the material folder, "" when the folder or file is missing.
  std::string getResourcePath(const std::string& name, const std::string& type);
  std::string getDefectRemoveMaskPath();
  std::string getMouthToothPath();
  void initAssetBundle();

  const std::shared_ptr<NSBundle>& assetBundle() const { return m_pAssetBundle; }

  // Every family number with its entries' keys in table order (the families
  // and keys the catalogue holds; for tools and tests).
  static const std::vector<std::pair<int64_t, std::vector<std::string>>>& catalogueKeys();
  // Every file name that some record names, including the nested lip
  // highlights, without duplicates, in table order.
  static std::vector<std::string> catalogueFileNames();

 private:
  std::shared_ptr<NSBundle> m_pAssetBundle;
};
