// The core behind the public controller: hands every setting to the part of
// the library that acts on it (the makeup engine or the skin render manager)
// and then records it in the store, always in the same order.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "editsdk/sdk/IMKXMakeupParamsInterface.h"

namespace QVMakeUpLab {
// Declared by name only, since this header uses them through pointers. Code that looks inside them
// belongs in the .cpp, which includes their definitions.
struct MakeUpActionParam;
class QuvanaMakeUpAPI;
}  // namespace QVMakeUpLab

namespace MKX {

class MKXMakeupSession;
class MKXMakeupStaticCtr;
class MKXMakeupRealTimerCtr;
class MKXMakeupParamsCtr;

// Owns the session and through it reaches the engine, the store and the sub-controllers. The
// interface is a virtual base, so getting from an interface pointer back to this class takes a
// dynamic_cast; static_cast does not compile.
class MKXMakeupSDKCtr final : public virtual IMKXMakeupParamsInterface {
 public:
  // The empty string stands for "no model file" and reaches the still-image controller as a null
  // path.
  MKXMakeupSDKCtr() : MKXMakeupSDKCtr(std::string()) {}
  // Explicit, so that a plain string is never turned into a whole core by accident.
  explicit MKXMakeupSDKCtr(const std::string& modelZipPath);
  ~MKXMakeupSDKCtr();
  // Copying is barred because the class holds two owning raw pointers, and a second copy would
  // delete them again.
  MKXMakeupSDKCtr(const MKXMakeupSDKCtr&) = delete;
  MKXMakeupSDKCtr& operator=(const MKXMakeupSDKCtr&) = delete;

  // False when the hub could not be built completely.
  bool fIsReady() const;
  // The pointer is borrowed: it dies with this object and must not be deleted by the caller.
  MKXMakeupSession* fGetSession() const { return mSession; }
  MKXMakeupStaticCtr* fGetStaticCtr() const;
  MKXMakeupRealTimerCtr* fGetRealTimerCtr() const;
  // False without a store, faces or an engine, and types is then unchanged.
  bool fIsExecuteCPUPart(std::vector<QVMakeUpLab::MakeUpActionType>& types, bool cameraBuffer);
  // Fixed text that nothing computes, so it changes only when this line is edited.
  std::string fGetVersion() const { return "1.0.0"; }
  std::string fGetSHA_1() const { return "6b1f2c9e4d7a0358e2c41b9f07d6a3e85c2f914b"; }
  void fSetupDebugEnable(bool on);
  void fSetupDebug_FacePointType(int type);

  bool fSetupTextureID(int textureID, int width, int height, bool free) override;
  // Takes the texture over, even when the answer is false for want of a store.
  bool fSetupTexture(MKXTexture* texture) override;
  // Takes over a buffer from new[], on the same terms as fSetupTexture.
  bool fSetupRGBA(unsigned char* rgba, int width, int height) override;
  // A face other than 106 points or a point that is not finite refuses the
  // whole list before the engine sees it.
  bool fSetupFacesPoints(MKXFaceList& faces) override;
  // Not a plain getter: with an engine present, it first overwrites the store's warped points with
  // the engine's. The reference is to shared data, so copy it to keep it.
  MKXFaceList& fGetWarpedFacePoints() override;
  std::vector<QVMakeUpLab::MakeUpActionType>& fGetCurrentActionTypes() override;
  // Leaves the engine's defect region mask loaded, while fClearAllTextures asks the engine to
  // clear without naming a type.
  bool fClearMakedTextures() override;
  bool fClearAllTextures() override;
  // The material setters give false if the store refuses, and the engine is then not called. The
  // pixels must stay valid for the whole call.
  bool fSetupMaterials_Defect(unsigned char* rgba, int width, int height) override;
  // For the setters that take a strength checked against a range, a value outside it, or a missing
  // store, gives false before the engine is touched.
  bool fSetupParam_FaLingWen(float s) override;
  bool fSetupParam_YuWeiWen(float s) override;
  bool fSetupParam_HeiYanQuan(float s) override;
  bool fSetupParam_LiangYan(float s) override;
  bool fSetupParam_BigEye(float s) override;
  bool fSetupParam_EyeStrechLR(float s) override;
  bool fSetupParam_EyeStrechUD(float s) override;
  bool fSetupParam_EyeRoate(float s) override;
  bool fSetupParam_EyeMoveLR(float s) override;
  bool fSetupParam_ThinFace(float s) override;
  bool fSetupParam_SmallFace(float s) override;
  bool fSetupParam_VFace(float s) override;
  bool fSetupParam_HeadStretch(float s) override;
  bool fSetupParam_ChinStretch(float s) override;
  bool fSetupParam_ThinNose(float s) override;
  bool fSetupParam_MouthStretch(float s) override;
  bool fSetupParam_Saturation(float s) override;
  bool fSetupParam_Contrast(float s) override;
  bool fSetupParam_Lightness(float s) override;
  bool fSetupParam_Temperature(float s) override;
  bool fSetupParam_Sharpen(float s) override;
  bool fSetupMaterials_SkinColorLUT(unsigned char* rgba, int width, int height) override;
  bool fSetupParam_SkinColor(float s) override;
  bool fSetupMaterials_FaceShadow(unsigned char* rgba, int width, int height) override;
  bool fSetupParam_FaceShadow(float s, QVMakeUpLab::MakeUpBlendType type) override;
  bool fSetupMaterials_Blush(unsigned char* rgba, int width, int height) override;
  // The colour and style reach the engine through the shared parameter object, which is reset for
  // each action, so pass both on every call; nothing is carried over from the last one.
  bool fSetupParam_Blush(float s, QVMakeUpLab::MakeUpBlendType type, MKXColor color, int performStyle) override;
  bool fSetupMaterials_MouthLipsPaint(unsigned char* rgba, int width, int height) override;
  bool fSetupParam_MouthLipsPaint(float s, QVMakeUpLab::MakeUpBlendType type, MKXColor color,
                                  int performStyle) override;
  bool fSetupMaterials_MouthToothWhiten(unsigned char* rgba, int width, int height) override;
  bool fSetupParam_MouthToothWhiten(float s) override;
  // The position is taken by value and the engine gets a pointer to that copy, which ends with the
  // call.
  bool fSetupMaterials_EyesShadow(unsigned char* rgba, int width, int height, int slot,
                                  cv::Point_<float> leftTop) override;
  bool fSetupParam_EyesShadow(float s, QVMakeUpLab::MakeUpBlendType type) override;
  bool fSetupMaterials_EyesPup(unsigned char* rgba, int width, int height, int slot,
                               cv::Point_<float> leftTop) override;
  bool fSetupParam_EyesPup(float s, QVMakeUpLab::MakeUpBlendType type) override;
  bool fSetupMaterials_EyesLine(unsigned char* rgba, int width, int height, int slot,
                                cv::Point_<float> leftTop) override;
  bool fSetupParam_EyesLine(float s, QVMakeUpLab::MakeUpBlendType type) override;
  bool fSetupMaterials_EyesLash(unsigned char* rgba, int width, int height, int slot,
                                cv::Point_<float> leftTop) override;
  bool fSetupParam_EyesLash(float s, QVMakeUpLab::MakeUpBlendType type) override;
  bool fSetupMaterials_BrowColorPaint(unsigned char* rgba, int width, int height, int slot,
                                      cv::Point_<float> leftTop) override;
  bool fSetupParam_BrowColorPaint(float s, QVMakeUpLab::MakeUpBlendType type, MKXColor color) override;
  bool fSetupMaterials_MouthLipsHL(unsigned char* rgba, int width, int height, int slot,
                                   cv::Point_<float> leftTop) override;
  bool fSetupParam_MouthLipsHL(float s, QVMakeUpLab::MakeUpBlendType type) override;
  // From here to fSetupMaterials_AutoSaturationLut the settings depend on the render manager:
  // without it they return false and the store stays as it was.
  bool fSetupParam_SkinType(int algorithm) override;
  // The only one of the render manager's settings here with a range test of its own before the
  // manager is called.
  bool fSetupParam_SkinStrength(float s) override;
  bool fSetupParam_SkinParam(float blurStep, int maxSide) override;
  bool fSetupParam_HPSkinTypeSmoothLevel(float level) override;
  bool fSetupParam_SkinSoftTypeWhiteLevel(float level) override;
  bool fSetupParam_ExecAutoLevelCalc(unsigned char* rgba, int width, int height) override;
  bool fSetupParam_ExecAutoLevelCalcYUVForAndroid(unsigned char* yuv, int width, int height) override;
  bool fSetupParam_AutoLum(bool on) override;
  bool fSetupParam_AutoLevel(bool on) override;
  bool fSetupParam_AutoSaturation(bool on) override;
  bool fSetupParam_DarkAdjust(bool on) override;
  bool fSetupParam_DarkAdjust_SetParam(float value, float softAlpha, float alpha) override;
  bool fSetupParam_DarkAdjust_SetDarkAdjustLut(unsigned char* table, int width, int height, int formatType) override;
  bool fSetupMaterials_AutoSaturationLut(unsigned char* rgba, int width, int height) override;
  bool fSetupParam_EnhanceRelighting(float s, const float lightPos[3]) override;

  // Gives -1 when there is no input texture.
  virtual int fGetSetupImageTextureId();
  // Copies the source into the destination first, so a retouch that does
  // nothing still hands back the picture.
  virtual bool fMakeSkinPro(unsigned char* src, int width, int height, MKXFaceList& faces, cv::Rect_<int> rect,
                            int strength, unsigned char* dst);
  // Copies the source into dst first, as fMakeSkinPro does, so the two buffers must be separate
  // and of equal size.
  virtual bool fAutoCleanAcne(unsigned char* src, int width, int height, MKXFaceList& faces, unsigned char* dst,
                              int maxSpotNum, float alphaBetaRatio, float darknessThres, float salencyThres);

 private:
  // Both helpers may return null, and their callers treat that differently: no store means false,
  // while no engine is simply skipped.
  QVMakeUpLab::QuvanaMakeUpAPI* engine() const;
  MKXMakeupParamsCtr* store() const;
  // A template because each lambda passed in has its own type. The body is in the .cpp, so it can
  // be used only from there. The lambda is run before the return, which is why it may capture the
  // caller's locals by reference.
  template <class Store>
  bool action(QVMakeUpLab::MakeUpActionType type, bool inRange, Store&& toStore, float strength,
              QVMakeUpLab::MakeUpBlendType blend = QVMakeUpLab::MU_BLEND_NORMAL, const MKXColor* color = nullptr,
              int performStyle = 0, const float* lightPos = nullptr);
  template <class Store>
  bool material(QVMakeUpLab::MakeUpMaterialType type, Store&& toStore, unsigned char* data, int width, int height,
                int slot = 0, cv::Point_<float>* leftTop = nullptr);

  // Owned; created in the constructor and deleted in the destructor.
  MKXMakeupSession* mSession;
  // Owned scratch object that action refills on every call. Two actions running at once would mix
  // their values, so calls must not overlap.
  QVMakeUpLab::MakeUpActionParam* mActionParam;
};

}  // namespace MKX
