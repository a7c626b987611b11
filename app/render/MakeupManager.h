// The beauty bridge: the only part of the app that talks to the makeup
// library. It turns the current RenderParams into the library's parameters
// and materials and runs one real-time render per call of runEngin.
#pragma once

#include "app/render/MakeupSDK.h"
#include "app/render/catalogue/RQFaceBeautyHelper.h"
#include "app/render/RenderParams.h"
#include "platform/foundation/NSObject.h"
#include "platform/gl/EAGLContext.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A range of library strengths that a suit's slider spans.
struct MakeupRange {
  int32_t min = 0;
  int32_t max = 0;
};

class MakeupManager : public NSObject {
 public:
  void initMakupSDK(std::shared_ptr<EAGLContext> context);
  // numbers: 106 landmarks as x, y pairs normalised to 0..1; fewer than 212
  // numbers are refused.
  bool setFacesWithRect(CGRect rect, CGSize imageSize, const std::vector<double>& numbers);
  bool setInputTxture(uint32_t textureID, double width, double height);
  uint32_t runEngin(const std::shared_ptr<RenderParams>& params);
  void whiteFace(float strength);
  void moPiFace(float strength);
  void setThinFaceParams(int32_t suitIndex, int32_t value);
  void oneKeyFace(float) {}
  void releaseSDKTextures();
  void releaseMakeupSDK();

  // The suits and their per-feature setters.
  void setMakeup1Params(int32_t value);
  void setMakeup2Params(int32_t value);
  void setMakeup3Params(int32_t value);
  void setMakeup4Params(int32_t value);
  void resetAllParams();
  float getValue(MakeupRange range, float x);
  void setSkinColor(const std::string& key, MakeupRange range, float x);
  void setBlackEyes(float x, MakeupRange range);
  void setBlush(const std::string& key, MakeupRange range, float x);
  void setXiuRong(const std::string& key, MakeupRange range, float x);
  void setEyesLine(const std::string& key, MakeupRange range, float x);
  void setEyeShadow(const std::string& key, MakeupRange range, float x);
  void setMouthLips(const std::string& key, MakeupRange range, float x);
  void setBrowColor(const std::string& key, MakeupRange range, float x);

  const std::shared_ptr<MakeupSDK>& pMakeupSDK() const { return pMakeupSDK_; }
  void setPMakeupSDK(std::shared_ptr<MakeupSDK> v) { pMakeupSDK_ = std::move(v); }
  const std::shared_ptr<RQFaceBeautyHelper>& pFacePathManager() const { return pFacePathManager_; }
  void setPFacePathManager(std::shared_ptr<RQFaceBeautyHelper> v) { pFacePathManager_ = std::move(v); }
  const std::shared_ptr<RenderParams>& currentParam() const { return currentParam_; }
  void setCurrentParam(std::shared_ptr<RenderParams> v) { currentParam_ = std::move(v); }

 private:
  using MaterialSetter = bool (MakeupSDK::*)(const std::string&, int64_t, CGPoint);
  using StrengthSetter = bool (MakeupSDK::*)(float, uint64_t);
  // Eye line and eye shadow: a right and a left image, two strengths.
  void setEyePair(int64_t family, const std::string& key, MakeupRange range, float x, MaterialSetter material,
                  StrengthSetter strength);
  bool reloading() const;
  // Suit 1 to 4 at value; anything else sets nothing.
  void setSuitParams(int32_t suit, int32_t value);
  // Has the library decode, all at once, the files this suit change loads.
  void prefetchSuitMaterials(int32_t suit, int32_t value);
  // The path of a record's file, "" when the record, the key or the file is missing.
  std::string pathOf(const std::optional<NSDictionary>& record, const char* key);

  std::shared_ptr<MakeupSDK> pMakeupSDK_;
  std::shared_ptr<RQFaceBeautyHelper> pFacePathManager_;
  std::shared_ptr<RenderParams> currentParam_;
};
