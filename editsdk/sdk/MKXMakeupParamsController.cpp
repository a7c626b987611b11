/*
 * Turns public setter calls into calls on the core, each made inside locked(). Plain numbers pass
 * through, while blend types and colours are first converted to the core's types. Materials take a
 * longer path: the file is decoded to an RGBA buffer, lent to the core for one call and then
 * deleted. Decoding can be started ahead with fPrefetchMaterials, whose list is shared between
 * threads under mPrefetchLock; a later material call picks up the picture if the file still has
 * the same time and size.
 */
#include "editsdk/sdk/MKXMakeupParamsController.h"

#include "editsdk/sdk/MKXMakeupSDKCtr.h"
#include "editsdk/sdk/MKXMakeupSDKImage.h"

using QVMakeUpLab::MakeUpBlendType;

namespace {
constexpr const char* kFile = "MKXMakeupSDKController";

// Elements missing from a short colour stay 0, so {10, 20} becomes 10, 20, 0, 0. Only the low byte
// of an element survives: 300 becomes 44 and -1 becomes 255.
MKX::MKXColor colorBytes(const MKXMakeupParamsController::Color& color) {
  MKX::MKXColor bytes{};
  for (std::size_t k = 0; k < 4 && k < color.size(); ++k)
    bytes[k] = static_cast<unsigned char>(static_cast<signed char>(color[k]));
  return bytes;
}

// The range check runs before the cast, so the core only receives enum values from 0 to 6; a type
// of 7 is reported and arrives as 0.
MakeUpBlendType blend(unsigned long type) {
  return static_cast<MakeUpBlendType>(MKXMakeupParamsController::fGetMakeupType(type));
}
}  // namespace

std::shared_ptr<MKXMakeupParamsController> MKXMakeupParamsController::initWithSDK(
    MKX::MKXMakeupSDKCtr* ctr, const std::shared_ptr<MKXMakeupSDKSession>& s) {
  auto self = std::make_shared<MKXMakeupParamsController>();
  // The constructor gets neither the core nor the session, so setUp has to run before the object
  // is handed out.
  self->setUp(ctr, s);
  return self;
}

int MKXMakeupParamsController::fGetMakeupType(unsigned long type) {
  // The parameter is unsigned, so a negative number from a caller arrives as a huge one and fails
  // this single comparison.
  if (type <= 6) return static_cast<int>(type);
  MKXReportFailure(kFile, "");
  return 0;
}

unsigned char* MKXMakeupParamsController::fGetRGBAofPath(const Path& path, int* outW, int* outH,
                                                         bool premultiplied) {
  // The cast gives the fallback the type unsigned char*, the same as the lambda's declared return
  // type; a bare nullptr would have a type of its own. Material calls get here from inside their
  // own locked() call, so locked() has to allow nesting on one thread.
  return locked(false, static_cast<unsigned char*>(nullptr), [&](MKX::MKXMakeupSDKCtr&) -> unsigned char* {
    // A nil path does not return here; the context check below still runs, and the missing image
    // then ends the call.
    if (!path) MKXReportFailure(kFile, "参数错误");
    if (std::shared_ptr<MKXMakeupSDKSession> s = mSession()) s->fCheckContext();
    // An empty path is a valid request for no picture: the sizes become 0 and nothing is reported.
    // Either size pointer may be null.
    if (path && path->empty()) {
      if (outW) *outW = 0;
      if (outH) *outH = 0;
      return nullptr;
    }
    // Pictures decoded ahead serve only requests without premultiplied alpha, which is what
    // fGetRGBA makes for the materials.
    std::shared_ptr<UIImage> image = path && !premultiplied ? prefetched(*path) : nullptr;
    // Reads the file now if it was not prefetched, has changed since, or its early decode gave no
    // picture.
    if (!image && path) image = UIImage::imageWithContentsOfFile(*path);
    if (!image) {
      MKXReportFailure(kFile, "不是图片");
      return nullptr;
    }
    return MKXMakeupSDKImage::sCreateRGBA(image, outW, outH, premultiplied);
  });
}

namespace {

// Size and time of a file, to tell whether it changed; false when it cannot be read.
bool stamp(const std::string& path, std::filesystem::file_time_type* time, std::uintmax_t* size) {
  // The error_code overloads report a missing file through e1 and e2 instead of throwing. Both
  // outputs are written even then, so they count only when the result is true.
  std::error_code e1, e2;
  *time = std::filesystem::last_write_time(path, e1);
  *size = std::filesystem::file_size(path, e2);
  return !e1 && !e2;
}

}  // namespace

void MKXMakeupParamsController::fPrefetchMaterials(const std::vector<std::string>& paths) {
  // The new list is built without the lock, so material calls can go on using the old one
  // meanwhile.
  std::map<std::string, Prefetch> next;
  for (const std::string& path : paths) {
    Prefetch p;
    // A path listed twice is decoded once, and an unreadable one is skipped. The stamp is taken
    // before decoding starts, so a write during the decode shows up as a difference later and the
    // file is read again.
    if (next.count(path) || !stamp(path, &p.time, &p.size)) continue;
    // The path is captured by copy because the decode can outlive both the loop and the caller's
    // list. A shared future lets several calls take the same picture, where a plain one gives its
    // result once.
    p.image = std::async(std::launch::async, [path] { return UIImage::imageWithContentsOfFile(path); }).share();
    next.emplace(path, std::move(p));
  }
  {
    std::lock_guard<std::mutex> lock(mPrefetchLock);
    mPrefetched.swap(next);
  }
  // The old list goes here, outside the lock: its unfinished decodes are waited for.
}

std::shared_ptr<UIImage> MKXMakeupParamsController::prefetched(const std::string& path) {
  Prefetch p;
  {
    std::lock_guard<std::mutex> lock(mPrefetchLock);
    auto it = mPrefetched.find(path);
    if (it == mPrefetched.end()) return nullptr;
    // Copying the entry keeps its future alive even if the list is swapped now, and lets the wait
    // below happen without the lock. Waiting under the lock would hold up fPrefetchMaterials and
    // other lookups for a whole decode.
    p = it->second;
  }
  std::filesystem::file_time_type time;
  std::uintmax_t size = 0;
  if (!stamp(path, &time, &size) || time != p.time || size != p.size) return nullptr;
  // Blocks until the decode is done. The entry stays in the list, so a later call for the same
  // file gets the same picture at once.
  return p.image.get();
}

// ---- strengths ----

#define MKX_STRENGTH(name)                                                                       \
  bool MKXMakeupParamsController::name(float s) {                                                \
    return locked(true, false, [&](MKX::MKXMakeupSDKCtr& core) { return core.name(s); });       \
  }
// Each line defines a setter that passes its float to the core method of the same name, so the
// name must match on both sides.
MKX_STRENGTH(fSetupParam_FaLingWen)
MKX_STRENGTH(fSetupParam_YuWeiWen)
MKX_STRENGTH(fSetupParam_HeiYanQuan)
MKX_STRENGTH(fSetupParam_LiangYan)
MKX_STRENGTH(fSetupParam_BigEye)
MKX_STRENGTH(fSetupParam_EyeStrechLR)
MKX_STRENGTH(fSetupParam_EyeStrechUD)
MKX_STRENGTH(fSetupParam_EyeRoate)
MKX_STRENGTH(fSetupParam_EyeMoveLR)
MKX_STRENGTH(fSetupParam_ThinFace)
MKX_STRENGTH(fSetupParam_SmallFace)
MKX_STRENGTH(fSetupParam_VFace)
MKX_STRENGTH(fSetupParam_HeadStretch)
MKX_STRENGTH(fSetupParam_ChinStretch)
MKX_STRENGTH(fSetupParam_ThinNose)
MKX_STRENGTH(fSetupParam_MouthStretch)
MKX_STRENGTH(fSetupParam_Saturation)
MKX_STRENGTH(fSetupParam_Contrast)
MKX_STRENGTH(fSetupParam_Lightness)
MKX_STRENGTH(fSetupParam_Temperature)
MKX_STRENGTH(fSetupParam_Sharpen)
MKX_STRENGTH(fSetupParam_SkinColor)
MKX_STRENGTH(fSetupParam_MouthToothWhiten)
#undef MKX_STRENGTH

#define MKX_TYPED_STRENGTH(name)                                                                               \
  bool MKXMakeupParamsController::name(float s, unsigned long type) {                                          \
    return locked(true, false, [&](MKX::MKXMakeupSDKCtr& core) { return core.name(s, blend(type)); });        \
  }
MKX_TYPED_STRENGTH(fSetupParam_FaceShadow)
MKX_TYPED_STRENGTH(fSetupParam_EyesShadow)
MKX_TYPED_STRENGTH(fSetupParam_EyesPup)
MKX_TYPED_STRENGTH(fSetupParam_EyesLine)
MKX_TYPED_STRENGTH(fSetupParam_EyesLash)
MKX_TYPED_STRENGTH(fSetupParam_MouthLipsHL)
#undef MKX_TYPED_STRENGTH

bool MKXMakeupParamsController::fSetupParam_Blush(float s, unsigned long type, const Color& color, int style) {
  // Type and colour are converted inside the lambda, so a bad type is reported during the locked
  // call; the style goes through unchanged.
  return locked(true, false, [&](MKX::MKXMakeupSDKCtr& core) {
    return core.fSetupParam_Blush(s, blend(type), colorBytes(color), style);
  });
}

bool MKXMakeupParamsController::fSetupParam_MouthLipsPaint(float s, unsigned long type, const Color& color,
                                                           int style) {
  return locked(true, false, [&](MKX::MKXMakeupSDKCtr& core) {
    return core.fSetupParam_MouthLipsPaint(s, blend(type), colorBytes(color), style);
  });
}

bool MKXMakeupParamsController::fSetupParam_BrowColorPaint(float s, unsigned long type, const Color& color) {
  return locked(true, false, [&](MKX::MKXMakeupSDKCtr& core) {
    return core.fSetupParam_BrowColorPaint(s, blend(type), colorBytes(color));
  });
}

bool MKXMakeupParamsController::fSetupParam_EnhanceRelighting(float s, const std::vector<float>& lightingPos) {
  return locked(false, false, [&](MKX::MKXMakeupSDKCtr& core) {
    float pos[3] = {0, 0, 0};
    // Missing coordinates stay 0 and extra ones are ignored: {0.5} gives 0.5, 0, 0. The core
    // always gets three readable floats.
    for (std::size_t k = 0; k < 3 && k < lightingPos.size(); ++k) pos[k] = lightingPos[k];
    return core.fSetupParam_EnhanceRelighting(s, pos);
  });
}

// ---- materials ----

template <class Slot>
bool MKXMakeupParamsController::material(const Path& path, NilPath nil, bool checkContextFirst, Slot&& slot) {
  return locked(checkContextFirst, false, [&](MKX::MKXMakeupSDKCtr& core) {
    int w = 0, h = 0;
    unsigned char* rgba = nullptr;
    // A drop reaches the slot as null with size 0 x 0. A nil path under NilPath::error is not a
    // drop: it goes on to fGetRGBA, is reported there and gives false with the core untouched.
    const bool drop = (nil == NilPath::asEmpty && !path) || (path && path->empty());
    if (!drop) {
      rgba = fGetRGBA(path, &w, &h);
      // A missing or broken file keeps what the engine holds.
      if (!rgba) return false;
    }
    // The buffer is deleted right after the slot returns, whatever its answer, so the core may not
    // keep the pointer. On a drop the delete acts on null, which does nothing.
    const bool ok = slot(core, rgba, w, h);
    delete[] rgba;
    return ok;
  });
}

// The macro parameter nil replaces the word after NilPath::, so the argument must be the bare
// enumerator name, error or asEmpty.
#define MKX_MATERIAL(name, nil, check)                                                                  \
  bool MKXMakeupParamsController::name(const Path& path) {                                              \
    return material(path, NilPath::nil, check, [&](MKX::MKXMakeupSDKCtr& core, unsigned char* d, int w, \
                                                   int h) { return core.name(d, w, h); });             \
  }
// The last argument becomes checkContextFirst; Defect is the one entry in this list that passes
// false.
MKX_MATERIAL(fSetupMaterials_Defect, error, false)
MKX_MATERIAL(fSetupMaterials_SkinColorLUT, error, true)
MKX_MATERIAL(fSetupMaterials_FaceShadow, error, true)
MKX_MATERIAL(fSetupMaterials_Blush, error, true)
MKX_MATERIAL(fSetupMaterials_MouthLipsPaint, error, true)
MKX_MATERIAL(fSetupMaterials_MouthToothWhiten, error, true)
MKX_MATERIAL(fSetupMaterials_AutoSaturationLut, asEmpty, true)
#undef MKX_MATERIAL

#define MKX_SLOT_MATERIAL(name, nil)                                                                        \
  bool MKXMakeupParamsController::name(const Path& path, long slot, CGPoint point) {                        \
    const cv::Point_<float> leftTop(static_cast<float>(point.x), static_cast<float>(point.y));              \
    return material(path, NilPath::nil, true, [&](MKX::MKXMakeupSDKCtr& core, unsigned char* d, int w,      \
                                                  int h) { return core.name(d, w, h, static_cast<int>(slot), \
                                                                            leftTop); });                   \
  }
MKX_SLOT_MATERIAL(fSetupMaterials_EyesShadow, error)
MKX_SLOT_MATERIAL(fSetupMaterials_EyesPup, error)
MKX_SLOT_MATERIAL(fSetupMaterials_EyesLine, error)
MKX_SLOT_MATERIAL(fSetupMaterials_EyesLash, error)
MKX_SLOT_MATERIAL(fSetupMaterials_BrowColorPaint, error)
MKX_SLOT_MATERIAL(fSetupMaterials_MouthLipsHL, asEmpty)
#undef MKX_SLOT_MATERIAL

bool MKXMakeupParamsController::fSetupParam_DarkAdjust_SetLut(const Path& path, int formatType) {
  // Written out because of the extra formatType, which the lambda adds to the call. A nil path
  // drops the table, as an empty one does.
  return material(path, NilPath::asEmpty, true, [&](MKX::MKXMakeupSDKCtr& core, unsigned char* d, int w, int h) {
    return core.fSetupParam_DarkAdjust_SetDarkAdjustLut(d, w, h, formatType);
  });
}

// ---- skin and tone ----

#define MKX_SKIN(name, params, args)                                                                 \
  bool MKXMakeupParamsController::name params {                                                      \
    return locked(false, false, [&](MKX::MKXMakeupSDKCtr& core) { return core.name args; });        \
  }
// Parameters and arguments are wrapped in parentheses so that their commas do not split the macro
// call. ExecAutoLevelCalc hands on the caller's own buffer, which is not deleted here.
MKX_SKIN(fSetupParam_SkinType, (int a), (a))
MKX_SKIN(fSetupParam_SkinStrength, (float s), (s))
MKX_SKIN(fSetupParam_SkinParam, (float step, int maxSide), (step, maxSide))
MKX_SKIN(fSetupParam_HPSkinTypeSmoothLevel, (float x), (x))
MKX_SKIN(fSetupParam_SkinSoftTypeWhiteLevel, (float x), (x))
MKX_SKIN(fSetupParam_ExecAutoLevelCalc, (unsigned char* d, int w, int h), (d, w, h))
MKX_SKIN(fSetupParam_AutoLum, (bool on), (on))
MKX_SKIN(fSetupParam_AutoLevel, (bool on), (on))
MKX_SKIN(fSetupParam_AutoSaturation, (bool on), (on))
MKX_SKIN(fSetupParam_DarkAdjust, (bool on), (on))
MKX_SKIN(fSetupParam_DarkAdjust_SetParam, (float v, float soft, float alpha), (v, soft, alpha))
#undef MKX_SKIN
