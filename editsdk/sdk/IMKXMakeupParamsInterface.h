// The operations through which every public setter of the makeup library
// reaches its core. The slot order is binding: the core controller and the
// parameter store implement it, the sub-controllers call through it.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/MakeUpTypes.h"

namespace MKX {

// A forward declaration is enough here, because the interface only passes MKXTexture by pointer
// and never looks inside it.
class MKXTexture;

// A face: 106 points in pixels of the input image; a face list keeps the
// caller's order.
using MKXFace = std::vector<cv::Point_<float>>;
using MKXFaceList = std::vector<MKXFace>;
// Four colour bytes in the caller's order.
using MKXColor = std::array<unsigned char, 4>;

// Slots follow the order of declaration, counted from 0, so fSetupParam_SkinColor is 31 and the
// first makeup material 32. Inserting, removing or moving a method shifts the slots after it, and
// implementers and callers must then be rebuilt together. A new operation disturbs the others
// least at the end.
class IMKXMakeupParamsInterface {
 public:
  // 0 .. 7: input, faces, clearing
  virtual bool fSetupTextureID(int textureID, int width, int height, bool free) = 0;
  // The parameter store keeps this pointer as its input texture, so it must not be a stack object;
  // fSetupTextureID passes it one made with new.
  virtual bool fSetupTexture(MKXTexture* texture) = 0;
  // The buffer changes hands: the parameter store takes it over even when the size is unusable, so
  // it must come from new[] and the caller must not delete it afterwards.
  virtual bool fSetupRGBA(unsigned char* rgba, int width, int height) = 0;
  // The parameter store copies the list, and refuses all of it if one face does not have 106
  // points. An empty list is accepted.
  virtual bool fSetupFacesPoints(MKXFaceList& faces) = 0;
  virtual MKXFaceList& fGetWarpedFacePoints() = 0;
  // The result is a reference to the live list, so edits by the caller stay. The parameter store
  // fills an empty list with all action types in numeric order, which means that emptying it
  // brings the full set back on the next call.
  virtual std::vector<QVMakeUpLab::MakeUpActionType>& fGetCurrentActionTypes() = 0;
  virtual bool fClearMakedTextures() = 0;
  virtual bool fClearAllTextures() = 0;
  // 8 .. 31: defect, face shape, basic adjustments, skin colour
  virtual bool fSetupMaterials_Defect(unsigned char* rgba, int width, int height) = 0;
  // For the strengths of this group 0 means no effect: the fIsCanMake checks in the parameter
  // store compare with 0, so a negative value counts as work too.
  virtual bool fSetupParam_FaLingWen(float strength) = 0;
  virtual bool fSetupParam_YuWeiWen(float strength) = 0;
  virtual bool fSetupParam_HeiYanQuan(float strength) = 0;
  virtual bool fSetupParam_LiangYan(float strength) = 0;
  virtual bool fSetupParam_BigEye(float strength) = 0;
  virtual bool fSetupParam_EyeStrechLR(float strength) = 0;
  virtual bool fSetupParam_EyeStrechUD(float strength) = 0;
  virtual bool fSetupParam_EyeRoate(float strength) = 0;
  virtual bool fSetupParam_EyeMoveLR(float strength) = 0;
  virtual bool fSetupParam_ThinFace(float strength) = 0;
  virtual bool fSetupParam_SmallFace(float strength) = 0;
  virtual bool fSetupParam_VFace(float strength) = 0;
  virtual bool fSetupParam_HeadStretch(float strength) = 0;
  virtual bool fSetupParam_ChinStretch(float strength) = 0;
  virtual bool fSetupParam_ThinNose(float strength) = 0;
  virtual bool fSetupParam_MouthStretch(float strength) = 0;
  virtual bool fSetupParam_Saturation(float strength) = 0;
  virtual bool fSetupParam_Contrast(float strength) = 0;
  virtual bool fSetupParam_Lightness(float strength) = 0;
  virtual bool fSetupParam_Temperature(float strength) = 0;
  virtual bool fSetupParam_Sharpen(float strength) = 0;
  // Unlike the buffer of fSetupRGBA, material pixels stay with the caller.
  // MKXMakeupParamsController deletes them as soon as the call returns, so an implementation must
  // finish with them or copy them before that. Null with size 0 x 0 is how it asks for a material
  // to be dropped.
  virtual bool fSetupMaterials_SkinColorLUT(unsigned char* rgba, int width, int height) = 0;
  virtual bool fSetupParam_SkinColor(float strength) = 0;
  // 32 .. 51: makeup
  virtual bool fSetupMaterials_FaceShadow(unsigned char* rgba, int width, int height) = 0;
  virtual bool fSetupParam_FaceShadow(float strength, QVMakeUpLab::MakeUpBlendType type) = 0;
  virtual bool fSetupMaterials_Blush(unsigned char* rgba, int width, int height) = 0;
  // The colour travels by value as four bytes. In the parameter store, colour and style are kept
  // only once strength and type have been accepted.
  virtual bool fSetupParam_Blush(float strength, QVMakeUpLab::MakeUpBlendType type, MKXColor color,
                                 int performStyle) = 0;
  virtual bool fSetupMaterials_MouthLipsPaint(unsigned char* rgba, int width, int height) = 0;
  virtual bool fSetupParam_MouthLipsPaint(float strength, QVMakeUpLab::MakeUpBlendType type, MKXColor color,
                                          int performStyle) = 0;
  virtual bool fSetupMaterials_MouthToothWhiten(unsigned char* rgba, int width, int height) = 0;
  virtual bool fSetupParam_MouthToothWhiten(float strength) = 0;
  // The params controller narrows slot from long to int and leftTop from the CGPoint coordinates
  // to float before they arrive here.
  virtual bool fSetupMaterials_EyesShadow(unsigned char* rgba, int width, int height, int slot,
                                          cv::Point_<float> leftTop) = 0;
  virtual bool fSetupParam_EyesShadow(float strength, QVMakeUpLab::MakeUpBlendType type) = 0;
  virtual bool fSetupMaterials_EyesPup(unsigned char* rgba, int width, int height, int slot,
                                       cv::Point_<float> leftTop) = 0;
  virtual bool fSetupParam_EyesPup(float strength, QVMakeUpLab::MakeUpBlendType type) = 0;
  virtual bool fSetupMaterials_EyesLine(unsigned char* rgba, int width, int height, int slot,
                                        cv::Point_<float> leftTop) = 0;
  virtual bool fSetupParam_EyesLine(float strength, QVMakeUpLab::MakeUpBlendType type) = 0;
  virtual bool fSetupMaterials_EyesLash(unsigned char* rgba, int width, int height, int slot,
                                        cv::Point_<float> leftTop) = 0;
  virtual bool fSetupParam_EyesLash(float strength, QVMakeUpLab::MakeUpBlendType type) = 0;
  virtual bool fSetupMaterials_BrowColorPaint(unsigned char* rgba, int width, int height, int slot,
                                              cv::Point_<float> leftTop) = 0;
  virtual bool fSetupParam_BrowColorPaint(float strength, QVMakeUpLab::MakeUpBlendType type, MKXColor color) = 0;
  virtual bool fSetupMaterials_MouthLipsHL(unsigned char* rgba, int width, int height, int slot,
                                           cv::Point_<float> leftTop) = 0;
  virtual bool fSetupParam_MouthLipsHL(float strength, QVMakeUpLab::MakeUpBlendType type) = 0;
  // 52 .. 65: skin smoothing and tone
  virtual bool fSetupParam_SkinType(int algorithm) = 0;
  virtual bool fSetupParam_SkinStrength(float strength) = 0;
  virtual bool fSetupParam_SkinParam(float blurStep, int maxSide) = 0;
  virtual bool fSetupParam_HPSkinTypeSmoothLevel(float level) = 0;
  virtual bool fSetupParam_SkinSoftTypeWhiteLevel(float level) = 0;
  virtual bool fSetupParam_ExecAutoLevelCalc(unsigned char* rgba, int width, int height) = 0;
  virtual bool fSetupParam_ExecAutoLevelCalcYUVForAndroid(unsigned char* yuv, int width, int height) = 0;
  virtual bool fSetupParam_AutoLum(bool on) = 0;
  virtual bool fSetupParam_AutoLevel(bool on) = 0;
  virtual bool fSetupParam_AutoSaturation(bool on) = 0;
  virtual bool fSetupParam_DarkAdjust(bool on) = 0;
  virtual bool fSetupParam_DarkAdjust_SetParam(float value, float softAlpha, float alpha) = 0;
  // This table arrives by the same path as the material images, so the buffer is again deleted
  // after the call and null with size 0 asks for a drop.
  virtual bool fSetupParam_DarkAdjust_SetDarkAdjustLut(unsigned char* table, int width, int height,
                                                       int formatType) = 0;
  virtual bool fSetupMaterials_AutoSaturationLut(unsigned char* rgba, int width, int height) = 0;
  // 66
  virtual bool fSetupParam_EnhanceRelighting(float strength, const float lightPos[3]) = 0;

 protected:
  // Protected and not virtual: deleting an object through this interface does not compile, so its
  // lifetime stays with whoever holds the concrete type. It also adds no slot; making it virtual
  // would disturb the binding order.
  ~IMKXMakeupParamsInterface() = default;
};

}  // namespace MKX
