// What the beauty bridge uses of the makeup library's interface: one
// controller with its parameter and real-time parts folded into one
// interface, so that the bridge can be driven against a recording double.
// MakeupSDK::initWithContext makes the library's own controller.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/gl/EAGLContext.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MakeupSDK {
 public:
  using Factory = std::function<std::shared_ptr<MakeupSDK>(std::shared_ptr<EAGLContext>, const std::string&)>;

  virtual ~MakeupSDK() = default;

  // The library adopts the context as its own and makes it current.
  static std::shared_ptr<MakeupSDK> initWithContext(std::shared_ptr<EAGLContext> context,
                                                    const std::string& modelZipPath);
  // Tests put a double in place of the library; an empty factory restores it.
  static void setFactoryForTests(Factory factory);

  virtual bool fSetupTextureID(uint32_t textureID, int32_t width, int32_t height, bool freeTexture) = 0;
  // Faces of 106 points in input-image pixels.
  virtual bool fSetupFacesPoints(const std::vector<std::vector<CGPoint>>& faces) = 0;
  virtual bool fClearAllTextures() = 0;
  // Real-time render; the out-values are written only when it answers true.
  virtual bool fRealTimerMakeForTextureID(int32_t* textureID, int32_t* width, int32_t* height) = 0;

  // Has the files decoded ahead, all at once, for the material calls that
  // follow; an empty list drops what was not taken.
  virtual void fPrefetchMaterials(const std::vector<std::string>& paths) = 0;
  virtual bool fSetupMaterials_Defect(const std::string& path) = 0;
  virtual bool fSetupMaterials_MouthToothWhiten(const std::string& path) = 0;
  virtual bool fSetupMaterials_Blush(const std::string& path) = 0;
  virtual bool fSetupMaterials_FaceShadow(const std::string& path) = 0;
  virtual bool fSetupMaterials_EyesLine(const std::string& path, int64_t slot, CGPoint point) = 0;
  virtual bool fSetupMaterials_EyesShadow(const std::string& path, int64_t slot, CGPoint point) = 0;
  virtual bool fSetupMaterials_BrowColorPaint(const std::string& path, int64_t slot, CGPoint point) = 0;
  virtual bool fSetupMaterials_MouthLipsHL(const std::string& path, int64_t slot, CGPoint point) = 0;

  virtual bool fSetupParam_Lightness(float v) = 0;
  virtual bool fSetupParam_SkinStrength(float v) = 0;
  virtual bool fSetupParam_VFace(float v) = 0;
  virtual bool fSetupParam_ThinFace(float v) = 0;
  virtual bool fSetupParam_SmallFace(float v) = 0;
  virtual bool fSetupParam_ThinNose(float v) = 0;
  virtual bool fSetupParam_LiangYan(float v) = 0;
  virtual bool fSetupParam_HeiYanQuan(float v) = 0;
  virtual bool fSetupParam_SkinColor(float v) = 0;
  virtual bool fSetupParam_BigEye(float v) = 0;
  virtual bool fSetupParam_HeadStretch(float v) = 0;
  virtual bool fSetupParam_FaceShadow(float v, uint64_t type) = 0;
  virtual bool fSetupParam_EyesLine(float v, uint64_t type) = 0;
  virtual bool fSetupParam_EyesShadow(float v, uint64_t type) = 0;
  virtual bool fSetupParam_MouthLipsHL(float v, uint64_t type) = 0;
  // colour: a list of four numbers R, G, B, A; a missing list or element is 0.
  virtual bool fSetupParam_Blush(float v, uint64_t type, const Value& color, int32_t performStyle) = 0;
  virtual bool fSetupParam_MouthLipsPaint(float v, uint64_t type, const Value& color, int32_t performStyle) = 0;
  virtual bool fSetupParam_BrowColorPaint(float v, uint64_t type, const Value& color) = 0;
};
