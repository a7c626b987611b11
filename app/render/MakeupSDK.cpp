// The bridge's interface on the makeup library's own controller; tests put a
// double in its place through the factory.
#include "app/render/MakeupSDK.h"

#include "editsdk/sdk/MKXMakeupParamsController.h"
#include "editsdk/sdk/MKXMakeupRealTimerController.h"
#include "editsdk/sdk/MKXMakeupSDKController.h"

#include <mutex>

namespace {

// Anything but an array gives back the default-constructed Color. An array keeps its order and
// length up to four elements: three numbers give three entries, and a fifth is dropped. Nothing is
// padded here, so a short list reaches the library short.
MKXMakeupParamsController::Color colourOf(const Value& c) {
  MKXMakeupParamsController::Color out;
  if (!c.isArray()) return out;
  for (size_t i = 0; i < c.count() && i < 4; ++i) out.push_back(static_cast<long>(c.objectAtIndex(i)->integerValue()));
  return out;
}

// Holds the library's main controller and the two sub-controllers it hands out, and forwards each
// call to the one that owns it. Texture and face-point calls go to sdk_, materials and parameters
// to params_, the render to realTime_. Results pass back unchanged.
class MKXMakeupSDK : public MakeupSDK {
 public:
  // Precondition: sdk is not null, since the initialisers call through it. They read the member
  // sdk_, because the argument has already been moved from.
  explicit MKXMakeupSDK(std::shared_ptr<MKXMakeupSDKController> sdk)
      : sdk_(std::move(sdk)), params_(sdk_->mParamsController()), realTime_(sdk_->mRealTimerController()) {}

  // The library takes the texture name as an int, so a name keeps its value only up to 2147483647.
  bool fSetupTextureID(uint32_t t, int32_t w, int32_t h, bool f) override {
    return sdk_->fSetupTextureID(static_cast<int>(t), w, h, f);
  }
  bool fSetupFacesPoints(const std::vector<std::vector<CGPoint>>& faces) override { return sdk_->fSetupFacesPoints(faces); }
  bool fClearAllTextures() override { return sdk_->fClearAllTextures(); }
  bool fRealTimerMakeForTextureID(int32_t* t, int32_t* w, int32_t* h) override {
    return realTime_->fRealTimerMakeForTextureID(t, w, h);
  }
  void fPrefetchMaterials(const std::vector<std::string>& paths) override { params_->fPrefetchMaterials(paths); }
  bool fSetupMaterials_Defect(const std::string& p) override { return params_->fSetupMaterials_Defect(p); }
  bool fSetupMaterials_MouthToothWhiten(const std::string& p) override {
    return params_->fSetupMaterials_MouthToothWhiten(p);
  }
  bool fSetupMaterials_Blush(const std::string& p) override { return params_->fSetupMaterials_Blush(p); }
  bool fSetupMaterials_FaceShadow(const std::string& p) override { return params_->fSetupMaterials_FaceShadow(p); }
  // The slot is narrowed to long, which has 32 bits on some platforms, so slots must fit there.
  // The same holds for the other three slot calls.
  bool fSetupMaterials_EyesLine(const std::string& p, int64_t s, CGPoint q) override {
    return params_->fSetupMaterials_EyesLine(p, static_cast<long>(s), q);
  }
  bool fSetupMaterials_EyesShadow(const std::string& p, int64_t s, CGPoint q) override {
    return params_->fSetupMaterials_EyesShadow(p, static_cast<long>(s), q);
  }
  bool fSetupMaterials_BrowColorPaint(const std::string& p, int64_t s, CGPoint q) override {
    return params_->fSetupMaterials_BrowColorPaint(p, static_cast<long>(s), q);
  }
  bool fSetupMaterials_MouthLipsHL(const std::string& p, int64_t s, CGPoint q) override {
    return params_->fSetupMaterials_MouthLipsHL(p, static_cast<long>(s), q);
  }
  bool fSetupParam_Lightness(float v) override { return params_->fSetupParam_Lightness(v); }
  bool fSetupParam_SkinStrength(float v) override { return params_->fSetupParam_SkinStrength(v); }
  bool fSetupParam_VFace(float v) override { return params_->fSetupParam_VFace(v); }
  bool fSetupParam_ThinFace(float v) override { return params_->fSetupParam_ThinFace(v); }
  bool fSetupParam_SmallFace(float v) override { return params_->fSetupParam_SmallFace(v); }
  bool fSetupParam_ThinNose(float v) override { return params_->fSetupParam_ThinNose(v); }
  bool fSetupParam_LiangYan(float v) override { return params_->fSetupParam_LiangYan(v); }
  bool fSetupParam_HeiYanQuan(float v) override { return params_->fSetupParam_HeiYanQuan(v); }
  bool fSetupParam_SkinColor(float v) override { return params_->fSetupParam_SkinColor(v); }
  bool fSetupParam_BigEye(float v) override { return params_->fSetupParam_BigEye(v); }
  bool fSetupParam_HeadStretch(float v) override { return params_->fSetupParam_HeadStretch(v); }
  bool fSetupParam_FaceShadow(float v, uint64_t t) override { return params_->fSetupParam_FaceShadow(v, t); }
  bool fSetupParam_EyesLine(float v, uint64_t t) override { return params_->fSetupParam_EyesLine(v, t); }
  bool fSetupParam_EyesShadow(float v, uint64_t t) override { return params_->fSetupParam_EyesShadow(v, t); }
  bool fSetupParam_MouthLipsHL(float v, uint64_t t) override { return params_->fSetupParam_MouthLipsHL(v, t); }
  // The colour list is converted on each call; a Value that is no list still makes the call, with
  // the default Color.
  bool fSetupParam_Blush(float v, uint64_t t, const Value& c, int32_t s) override {
    return params_->fSetupParam_Blush(v, t, colourOf(c), s);
  }
  bool fSetupParam_MouthLipsPaint(float v, uint64_t t, const Value& c, int32_t s) override {
    return params_->fSetupParam_MouthLipsPaint(v, t, colourOf(c), s);
  }
  bool fSetupParam_BrowColorPaint(float v, uint64_t t, const Value& c) override {
    return params_->fSetupParam_BrowColorPaint(v, t, colourOf(c));
  }

 private:
  // Must stay declared before the two below: members are initialised in declaration order, and
  // both are fetched through sdk_.
  std::shared_ptr<MKXMakeupSDKController> sdk_;
  std::shared_ptr<MKXMakeupParamsController> params_;
  std::shared_ptr<MKXMakeupRealTimerController> realTime_;
};

// A function-local static is built on first use, so a factory set during another file's static
// initialisation still finds a constructed mutex.
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
// Hands out a reference to shared state: hold factoryMutex while reading or assigning through it.
MakeupSDK::Factory& testFactory() {
  static MakeupSDK::Factory f;
  return f;
}

}  // namespace

std::shared_ptr<MakeupSDK> MakeupSDK::initWithContext(std::shared_ptr<EAGLContext> context,
                                                      const std::string& modelZipPath) {
  // Copied under the lock and called after it is released. The mutex is not recursive, so a
  // factory that itself called setFactoryForTests would otherwise deadlock.
  Factory f;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    f = testFactory();
  }
  if (f) return f(std::move(context), modelZipPath);
  // An empty path is turned into "no path" for the library, rather than passed on as an empty
  // string.
  auto sdk = MKXMakeupSDKController::initWithContext(
      std::move(context), modelZipPath.empty() ? std::nullopt : std::optional<std::string>(modelZipPath));
  // Must come before the wrapper is made, whose constructor dereferences the controller.
  if (!sdk) return nullptr;
  return std::make_shared<MKXMakeupSDK>(std::move(sdk));
}

// Affects later initWithContext calls only; instances already handed out keep their
// implementation.
void MakeupSDK::setFactoryForTests(Factory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  testFactory() = std::move(factory);
}
