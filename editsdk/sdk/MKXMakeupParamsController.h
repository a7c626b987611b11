// Every strength, blend type, colour and material of the makeup library.
// Strengths go through unchanged (the store checks their ranges); material
// images are loaded from files. A nil path is std::nullopt.
//
//   auto params = controller->mParamsController();
//   params->fSetupMaterials_Defect(maskPath);
//   params->fSetupParam_Blush(40, 2, {10, 20, 30, 255}, 1);
//   params->fSetupMaterials_EyesShadow(path, 0, CGPoint{10.5, 20.25});
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "editsdk/sdk/MKXMakeupSubController.h"
#include "platform/graphics/CGGeometry.h"

class UIImage;

class MKXMakeupParamsController : public MKXMakeupSubController {
 public:
  using Path = std::optional<std::string>;
  // Colour: elements 0 .. 3 become the four bytes (low byte of each);
  // later elements are ignored.
  using Color = std::vector<long>;

  static std::shared_ptr<MKXMakeupParamsController> initWithSDK(MKX::MKXMakeupSDKCtr* ctr,
                                                                const std::shared_ptr<MKXMakeupSDKSession>& s);

  // A new R G B A buffer (delete[]) of the file, or null: nil path
  // ("参数错误"), not an image ("不是图片"), empty path (sizes 0).
  unsigned char* fGetRGBAofPath(const Path& path, int* outW, int* outH, bool premultiplied);
  unsigned char* fGetRGBA(const Path& path, int* outW, int* outH) { return fGetRGBAofPath(path, outW, outH, false); }
  // Starts decoding these files, each on a thread of its own, so that the
  // material calls that follow (a file once or more) wait for its picture
  // instead of decoding one file after another. Replaces the previous list;
  // an empty list drops it. A file changed since is read again.
  void fPrefetchMaterials(const std::vector<std::string>& paths);
  // 0 .. 6 unchanged; anything else is reported and gives 0.
  static int fGetMakeupType(unsigned long type);

  bool fSetupParam_FaLingWen(float s);
  bool fSetupParam_YuWeiWen(float s);
  bool fSetupParam_HeiYanQuan(float s);
  bool fSetupParam_LiangYan(float s);
  bool fSetupParam_BigEye(float s);
  bool fSetupParam_EyeStrechLR(float s);
  bool fSetupParam_EyeStrechUD(float s);
  bool fSetupParam_EyeRoate(float s);
  bool fSetupParam_EyeMoveLR(float s);
  bool fSetupParam_ThinFace(float s);
  bool fSetupParam_SmallFace(float s);
  bool fSetupParam_VFace(float s);
  bool fSetupParam_HeadStretch(float s);
  bool fSetupParam_ChinStretch(float s);
  bool fSetupParam_ThinNose(float s);
  bool fSetupParam_MouthStretch(float s);
  bool fSetupParam_Saturation(float s);
  bool fSetupParam_Contrast(float s);
  bool fSetupParam_Lightness(float s);
  bool fSetupParam_Temperature(float s);
  bool fSetupParam_Sharpen(float s);
  bool fSetupParam_SkinColor(float s);
  bool fSetupParam_MouthToothWhiten(float s);

  bool fSetupParam_FaceShadow(float s, unsigned long type);
  bool fSetupParam_Blush(float s, unsigned long type, const Color& color, int performStyle);
  bool fSetupParam_MouthLipsPaint(float s, unsigned long type, const Color& color, int performStyle);
  bool fSetupParam_EyesShadow(float s, unsigned long type);
  bool fSetupParam_EyesPup(float s, unsigned long type);
  bool fSetupParam_EyesLine(float s, unsigned long type);
  bool fSetupParam_EyesLash(float s, unsigned long type);
  bool fSetupParam_BrowColorPaint(float s, unsigned long type, const Color& color);
  bool fSetupParam_MouthLipsHL(float s, unsigned long type);
  bool fSetupParam_EnhanceRelighting(float s, const std::vector<float>& lightingPos);

  // A path that gives no picture answers NO and keeps the engine's material;
  // an empty path (or nil where it reads as empty) drops it.
  bool fSetupMaterials_Defect(const Path& path);
  bool fSetupMaterials_SkinColorLUT(const Path& path);
  bool fSetupMaterials_FaceShadow(const Path& path);
  bool fSetupMaterials_Blush(const Path& path);
  bool fSetupMaterials_MouthLipsPaint(const Path& path);
  bool fSetupMaterials_MouthToothWhiten(const Path& path);
  bool fSetupMaterials_EyesShadow(const Path& path, long slot, CGPoint point);
  bool fSetupMaterials_EyesPup(const Path& path, long slot, CGPoint marginPoint);
  bool fSetupMaterials_EyesLine(const Path& path, long slot, CGPoint point);
  bool fSetupMaterials_EyesLash(const Path& path, long slot, CGPoint point);
  bool fSetupMaterials_BrowColorPaint(const Path& path, long slot, CGPoint point);
  bool fSetupMaterials_MouthLipsHL(const Path& path, long slot, CGPoint point);
  bool fSetupMaterials_AutoSaturationLut(const Path& path);
  bool fSetupParam_DarkAdjust_SetLut(const Path& path, int formatType);

  bool fSetupParam_SkinType(int algorithm);
  bool fSetupParam_SkinStrength(float s);
  bool fSetupParam_SkinParam(float blurStep, int maxSide);
  bool fSetupParam_HPSkinTypeSmoothLevel(float level);
  bool fSetupParam_SkinSoftTypeWhiteLevel(float level);
  bool fSetupParam_ExecAutoLevelCalc(unsigned char* rgba, int width, int height);
  bool fSetupParam_AutoLum(bool on);
  bool fSetupParam_AutoLevel(bool on);
  bool fSetupParam_AutoSaturation(bool on);
  bool fSetupParam_DarkAdjust(bool on);
  bool fSetupParam_DarkAdjust_SetParam(float value, float softAlpha, float alpha);

 private:
  enum class NilPath { error, asEmpty };
  template <class Slot>
  bool material(const Path& path, NilPath nil, bool checkContextFirst, Slot&& slot);
  // The picture decoded ahead for path when the file is still the one read,
  // else null.
  std::shared_ptr<UIImage> prefetched(const std::string& path);

  struct Prefetch {
    std::shared_future<std::shared_ptr<UIImage>> image;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
  };
  std::mutex mPrefetchLock;
  std::map<std::string, Prefetch> mPrefetched;
};
