#include "app/render/MakeupSDK.h"

#include "platform/gl/gl.h"

#include <mutex>

namespace {

// Stands in for the makeup library until its controller is linked here: it
// keeps no parameters and answers the input texture, as the library does when
// no parameter asks for work, with that texture bound as the framebuffer's
// colour so that a read-back sees it.
class PassThroughMakeupSDK : public MakeupSDK {
 public:
  explicit PassThroughMakeupSDK(std::shared_ptr<EAGLContext> context) : context_(std::move(context)) {
    if (!context_) context_ = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    makeCurrent();
  }
  ~PassThroughMakeupSDK() override {
    if (fbo_ && EAGLContext::currentContext() == context_) glDeleteFramebuffers(1, &fbo_);
  }

  bool fSetupTextureID(uint32_t textureID, int32_t width, int32_t height, bool) override {
    input_ = textureID;
    width_ = width;
    height_ = height;
    return true;
  }
  bool fSetupFacesPoints(const std::vector<std::vector<CGPoint>>&) override { return true; }
  bool fClearAllTextures() override {
    input_ = 0;
    return true;
  }
  bool fRealTimerMakeForTextureID(int32_t* textureID, int32_t* width, int32_t* height) override {
    if (input_ == 0) return false;
    makeCurrent();
    if (fbo_ == 0) glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input_, 0);
    *textureID = static_cast<int32_t>(input_);
    *width = width_;
    *height = height_;
    return true;
  }

  bool fSetupMaterials_Defect(const std::string&) override { return true; }
  bool fSetupMaterials_MouthToothWhiten(const std::string&) override { return true; }
  bool fSetupMaterials_Blush(const std::string&) override { return true; }
  bool fSetupMaterials_FaceShadow(const std::string&) override { return true; }
  bool fSetupMaterials_EyesLine(const std::string&, int64_t, CGPoint) override { return true; }
  bool fSetupMaterials_EyesShadow(const std::string&, int64_t, CGPoint) override { return true; }
  bool fSetupMaterials_BrowColorPaint(const std::string&, int64_t, CGPoint) override { return true; }
  bool fSetupMaterials_MouthLipsHL(const std::string&, int64_t, CGPoint) override { return true; }
  bool fSetupParam_Lightness(float) override { return true; }
  bool fSetupParam_SkinStrength(float) override { return true; }
  bool fSetupParam_VFace(float) override { return true; }
  bool fSetupParam_ThinFace(float) override { return true; }
  bool fSetupParam_SmallFace(float) override { return true; }
  bool fSetupParam_ThinNose(float) override { return true; }
  bool fSetupParam_LiangYan(float) override { return true; }
  bool fSetupParam_HeiYanQuan(float) override { return true; }
  bool fSetupParam_SkinColor(float) override { return true; }
  bool fSetupParam_BigEye(float) override { return true; }
  bool fSetupParam_HeadStretch(float) override { return true; }
  bool fSetupParam_FaceShadow(float, uint64_t) override { return true; }
  bool fSetupParam_EyesLine(float, uint64_t) override { return true; }
  bool fSetupParam_EyesShadow(float, uint64_t) override { return true; }
  bool fSetupParam_MouthLipsHL(float, uint64_t) override { return true; }
  bool fSetupParam_Blush(float, uint64_t, const Value&, int32_t) override { return true; }
  bool fSetupParam_MouthLipsPaint(float, uint64_t, const Value&, int32_t) override { return true; }
  bool fSetupParam_BrowColorPaint(float, uint64_t, const Value&) override { return true; }

 private:
  void makeCurrent() {
    if (EAGLContext::currentContext() != context_) EAGLContext::setCurrentContext(context_);
  }

  std::shared_ptr<EAGLContext> context_;
  uint32_t input_ = 0;
  int32_t width_ = 0, height_ = 0;
  GLuint fbo_ = 0;
};

std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
MakeupSDK::Factory& testFactory() {
  static MakeupSDK::Factory f;
  return f;
}

}  // namespace

std::shared_ptr<MakeupSDK> MakeupSDK::initWithContext(std::shared_ptr<EAGLContext> context,
                                                      const std::string& modelZipPath) {
  Factory f;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    f = testFactory();
  }
  if (f) return f(std::move(context), modelZipPath);
  return std::make_shared<PassThroughMakeupSDK>(std::move(context));
}

void MakeupSDK::setFactoryForTests(Factory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  testFactory() = std::move(factory);
}
