/*
 * Turns slider values and a suit number into calls on the makeup library, one full set of
 * strengths per render. runEngin is the centre: it stores the params, on a reload first lists and
 * prefetches the suit's files and resets the old look, then sends thinning, whitening, smoothing
 * and the suit, and renders. The suit methods only fix keys and ranges; the per-feature setters
 * below them look up the catalogue record, load materials when reloading() says so, and send a
 * scaled strength. initMakupSDK has to come first, since without a library the methods do nothing
 * or report failure.
 */
#include "app/render/MakeupManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

void MakeupManager::initMakupSDK(std::shared_ptr<EAGLContext> context) {
  // Either member being set counts as initialised. releaseMakeupSDK clears both, which is what
  // lets a later call set up again.
  if (pMakeupSDK_ || pFacePathManager_) return;
  pMakeupSDK_ = MakeupSDK::initWithContext(std::move(context), "");
  pFacePathManager_ = std::make_shared<RQFaceBeautyHelper>();
  // The path helper is kept even when the library could not be made; the other methods test
  // pMakeupSDK_ and return early.
  if (!pMakeupSDK_) return;
  const std::string defect = pFacePathManager_->getDefectRemoveMaskPath();
  // The defect and tooth files do not depend on the suit, so they load here once; an empty path is
  // skipped and the rest of the setup goes on.
  if (!defect.empty()) pMakeupSDK_->fSetupMaterials_Defect(defect);
  const std::string tooth = pFacePathManager_->getMouthToothPath();
  if (!tooth.empty()) pMakeupSDK_->fSetupMaterials_MouthToothWhiten(tooth);
}

// The landmarks arrive as fractions of the image and leave as pixels. The rect is not used, and
// numbers past the first 212 are ignored.
bool MakeupManager::setFacesWithRect(CGRect, CGSize imageSize, const std::vector<double>& numbers) {
  // The library ends the program on a face without 106 points.
  if (!pMakeupSDK_ || numbers.size() < 212) return false;
  std::vector<CGPoint> face;
  face.reserve(106);
  // Two numbers per point, x then y: 0.5, 0.25 in a 1000 by 2000 image becomes the point (500,
  // 500).
  for (size_t i = 0; i < 212; i += 2)
    face.push_back(CGPointMake(imageSize.width * numbers[i], imageSize.height * numbers[i + 1]));
  return pMakeupSDK_->fSetupFacesPoints({face});
}

bool MakeupManager::setInputTxture(uint32_t textureID, double width, double height) {
  // Name 0 is no texture in GL, so it is turned down before it reaches the library.
  if (textureID == 0 || !pMakeupSDK_) return false;
  return pMakeupSDK_->fSetupTextureID(textureID, static_cast<int32_t>(width), static_cast<int32_t>(height), false);
}

namespace {

// The thinning slider's value as a whole number, truncated. Out of int range
// the cast itself is undefined (1e10 came out as "off"), and past 0..100 all
// values act alike.
int32_t wholeThinning(float value) {
  // NaN has to go first: its comparisons are all false, so it would pass through the max and min
  // below and reach the cast.
  if (std::isnan(value)) return 0;
  // The bounds sit one step outside 0..100, so setThinFaceParams still sees "too low" and "too
  // high" as such. 59.9 gives 59, and 1e10 gives 101.
  return static_cast<int32_t>(std::min(std::max(value, -1.0f), 101.0f));
}

}  // namespace

// Null params are allowed and render with thinning 0, no suit and the lowest whitening and
// smoothing. The result is the library's output texture name, or 0 when there is none, which
// KVRRender takes as "nothing rendered".
uint32_t MakeupManager::runEngin(const std::shared_ptr<RenderParams>& params) {
  // Stored before anything else because the setters ask reloading(), which reads currentParam_.
  // Set later, they would decide on the previous params.
  currentParam_ = params;
  if (!pMakeupSDK_) return 0;
  const int32_t suit = params ? params->suitsIndex() : 0;
  const int32_t value = params ? params->suitsValue() : 0;
  const bool reload = params && params->shouldReloadAndLoadMaterial();
  if (reload) {
    // The listing comes before the reset, so that decoding is already requested when the real
    // setters ask for the same files.
    prefetchSuitMaterials(suit, value);
    // Suits do not touch the same set of features. Without the reset, the blush of suit 1 would
    // stay on under suit 3, which never sets blush.
    resetAllParams();
  }
  setThinFaceParams(suit, params ? wholeThinning(params->thinFaceValue()) : 0);
  whiteFace(params ? params->whiteFaceValue() : 0);
  moPiFace(params ? params->smoothFaceValue() : 0);
  // Runs after the reset, which would otherwise zero the suit just set.
  setSuitParams(suit, value);
  if (reload) pMakeupSDK_->fPrefetchMaterials({});
  // Starting from 0 means a render that writes no name is returned as 0; the call's own result is
  // not looked at.
  int32_t tid = 0, w = 0, h = 0;
  pMakeupSDK_->fRealTimerMakeForTextureID(&tid, &w, &h);
  return static_cast<uint32_t>(tid);
}

// Index 0, which clearSuits uses, falls to the default: no suit value is sent, and the look is
// removed by the reset on a reload.
void MakeupManager::setSuitParams(int32_t suit, int32_t value) {
  switch (suit) {
    case 1: setMakeup1Params(value); break;
    case 2: setMakeup2Params(value); break;
    case 3: setMakeup3Params(value); break;
    case 4: setMakeup4Params(value); break;
    default: break;
  }
}

namespace {

// Stands in for the library while the bridge lists the files a suit change
// loads: it notes each material's path once and does nothing else.
class MaterialListing : public MakeupSDK {
 public:
  // Kept in order of first use, without duplicates.
  std::vector<std::string> paths;

  bool fSetupTextureID(uint32_t, int32_t, int32_t, bool) override { return true; }
  bool fSetupFacesPoints(const std::vector<std::vector<CGPoint>>&) override { return true; }
  bool fClearAllTextures() override { return true; }
  // Leaves the three outputs untouched, as nothing is rendered during a listing.
  bool fRealTimerMakeForTextureID(int32_t*, int32_t*, int32_t*) override { return false; }
  void fPrefetchMaterials(const std::vector<std::string>&) override {}
  bool fSetupMaterials_Defect(const std::string& p) override { return note(p); }
  bool fSetupMaterials_MouthToothWhiten(const std::string& p) override { return note(p); }
  bool fSetupMaterials_Blush(const std::string& p) override { return note(p); }
  bool fSetupMaterials_FaceShadow(const std::string& p) override { return note(p); }
  bool fSetupMaterials_EyesLine(const std::string& p, int64_t, CGPoint) override { return note(p); }
  bool fSetupMaterials_EyesShadow(const std::string& p, int64_t, CGPoint) override { return note(p); }
  bool fSetupMaterials_BrowColorPaint(const std::string& p, int64_t, CGPoint) override { return note(p); }
  bool fSetupMaterials_MouthLipsHL(const std::string& p, int64_t, CGPoint) override { return note(p); }
  // Strengths are accepted and dropped; only the material calls above leave a trace.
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
  bool note(const std::string& p) {
    // The same file can come up several times in one listing: the reset alone passes through
    // setBlackEyes twice, and each pass names the defect mask.
    if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
    return true;
  }
};

}  // namespace

// The reset and the suit's setters run once against the listing, so the list
// is exactly what the real run loads; the library then decodes those files
// side by side while the real run waits only for the slowest.
void MakeupManager::prefetchSuitMaterials(int32_t suit, int32_t value) {
  auto listing = std::make_shared<MaterialListing>();
  // The setters reach the library through pMakeupSDK_, so swapping the member redirects them all.
  // There must be no return between here and the line that puts the real library back, or later
  // renders would go to the listing.
  std::shared_ptr<MakeupSDK> sdk = std::exchange(pMakeupSDK_, listing);
  // Mirrors the order in runEngin; a material loaded by a new step there has to be added here too,
  // or it is not prefetched.
  resetAllParams();
  setSuitParams(suit, value);
  pMakeupSDK_ = std::move(sdk);
  if (!listing->paths.empty()) pMakeupSDK_->fPrefetchMaterials(listing->paths);
}

namespace {

// Above 100 the library asserts; the sliders end at 100, other callers may
// not. NaN counts as the lowest value: the library would refuse it and keep
// showing the previous strength.
float beautyStrength(float strength, float lowest) {
  // With a lowest of 5, both 0 and NaN give 5, 60 stays 60 and 150 gives 100.
  return strength >= lowest ? std::min(strength, 100.0f) : lowest;
}

}  // namespace

// The lowest strength sent is 1, so a slider at 0 still sends 1.
void MakeupManager::whiteFace(float strength) {
  if (pMakeupSDK_) pMakeupSDK_->fSetupParam_Lightness(beautyStrength(strength, 1.0f));
}

// Same clamping as whiteFace, but with 5 as the lowest strength.
void MakeupManager::moPiFace(float strength) {
  if (pMakeupSDK_) pMakeupSDK_->fSetupParam_SkinStrength(beautyStrength(strength, 5.0f));
}

namespace {

// Maps the suit slider to 0..1, clamped at both ends: 75 gives 0.75, -3 gives 0 and 140 gives 1.
float suitStrength(int32_t v) {
  if (v < 0) return 0;
  if (v > 100) return 1;
  return static_cast<float>(v / 100.0);
}

// Compared as double on purpose of the edge: 0.1f widened is slightly above 0.1, so slider value
// 10 counts as on and 9 as off. A float comparison would turn 10 off as well.
bool isOff(float x) { return static_cast<double>(x) <= 0.1; }

// A missing record, a missing key and a value that is not a number all read as 0, so callers need
// no checks of their own.
int64_t intOf(const std::optional<NSDictionary>& record, const char* key) {
  if (!record) return 0;
  auto it = record->find(key);
  return it == record->end() || !it->second.isNumber() ? 0 : it->second.integerValue();
}

Value valueOf(const std::optional<NSDictionary>& record, const char* key) {
  if (!record) return Value();
  auto it = record->find(key);
  return it == record->end() ? Value() : it->second;
}

// Points are stored as strings in the catalogue; anything else gives the zero point.
CGPoint pointOf(const std::optional<NSDictionary>& record, const char* key) {
  const Value v = valueOf(record, key);
  return v.isString() ? CGPointFromString(v.string()) : CGPointZero;
}

// Four zeros, sent with strength 0 when a coloured feature is turned off.
Value noColour() { return Value(NSArray{Value(0), Value(0), Value(0), Value(0)}); }

}  // namespace

// One slider drives three warps with the same strength, 0 to 30: value 50 sends 15 to each, and
// 101 from wholeThinning sends 30. The suit index has no effect.
void MakeupManager::setThinFaceParams(int32_t, int32_t value) {
  if (!pMakeupSDK_) return;
  float s;
  if (value > 100) s = 30;
  else if (value < 0) s = 0;
  else s = static_cast<float>(value / 100.0) * 30.0f;
  pMakeupSDK_->fSetupParam_VFace(s);
  pMakeupSDK_->fSetupParam_ThinFace(s);
  pMakeupSDK_->fSetupParam_SmallFace(s);
}

// Gates the material loads in the setters. Between reloads a slider move sends strengths only and
// reads no files again.
bool MakeupManager::reloading() const { return currentParam_ && currentParam_->shouldReloadAndLoadMaterial(); }

// An empty result means "nothing to load", and the setters test for it before each material call.
std::string MakeupManager::pathOf(const std::optional<NSDictionary>& record, const char* key) {
  const Value name = valueOf(record, key);
  if (!name.isString() || !pFacePathManager_) return "";
  return pFacePathManager_->getResourcePath(name.string(), "");
}

// Linear from min at x = 0 to max at x = 1: range {0, 80} with x = 0.5 gives 40. x is not clamped
// here; suitStrength has done that.
float MakeupManager::getValue(MakeupRange range, float x) {
  const float span = static_cast<float>(range.max - range.min);
  const float scaled = span * x;
  return static_cast<float>(range.min) + scaled;
}

// At value 75, x is 0.75: skin colour gets 60 of its 0..80, big eye 15 and LiangYan 45. A feature
// added to a suit must also be zeroed by resetAllParams, or it stays on after the suit is left.
void MakeupManager::setMakeup1Params(int32_t value) {
  if (!pMakeupSDK_) return;
  const float x = suitStrength(value);
  setSkinColor("B", {0, 80}, x);
  setBlackEyes(x, {0, 60});
  pMakeupSDK_->fSetupParam_BigEye(x * 20);
  pMakeupSDK_->fSetupParam_LiangYan(x * 60);
  setMouthLips("U", {0, 20}, x);
  setBlush("H-2", {0, 40}, x);
  setXiuRong("B", {0, 50}, x);
  setEyesLine("C", {0, 40}, x);
  setEyeShadow("7", {0, 50}, x);
}

void MakeupManager::setMakeup2Params(int32_t value) {
  if (!pMakeupSDK_) return;
  const float x = suitStrength(value);
  setSkinColor("B", {0, 80}, x);
  setBlush("C-1", {0, 25}, x);
  setEyesLine("10", {0, 45}, x);
  setEyeShadow("2", {0, 60}, x);
  pMakeupSDK_->fSetupParam_LiangYan(x * 80);
  setBlackEyes(x, {0, 60});
  setXiuRong("C", {0, 100}, x);
  setBrowColor("A", {0, 50}, x);
}

void MakeupManager::setMakeup3Params(int32_t value) {
  if (!pMakeupSDK_) return;
  const float x = suitStrength(value);
  setSkinColor("B", {0, 40}, x);
  setXiuRong("E", {0, 60}, x);
  setEyesLine("8", {0, 40}, x);
  setEyeShadow("13", {0, 60}, x);
  pMakeupSDK_->fSetupParam_LiangYan(x * 60);
}

// The only suit that sets ThinNose and HeadStretch, hence their separate lines in resetAllParams.
void MakeupManager::setMakeup4Params(int32_t value) {
  if (!pMakeupSDK_) return;
  const float x = suitStrength(value);
  setBrowColor("F", {0, 50}, x);
  setEyesLine("8", {0, 50}, x);
  setBlackEyes(x, {0, 60});
  pMakeupSDK_->fSetupParam_ThinNose(x * 20);
  pMakeupSDK_->fSetupParam_HeadStretch(x * 30);
  pMakeupSDK_->fSetupParam_BigEye(x * 30);
  setXiuRong("E", {0, 80}, x);
}

// Zeroes suit features by running suits 1 to 3 at value 0, which together also cover suit 4's
// brow, eye line, big eye and face shadow. At 0 the makeup setters take their off branch and load
// nothing; just setBlackEyes may load its mask.
void MakeupManager::resetAllParams() {
  setMakeup1Params(0);
  setMakeup2Params(0);
  setMakeup3Params(0);
  // Suit 4's own warps would otherwise outlive it into the next suit.
  if (pMakeupSDK_) {
    pMakeupSDK_->fSetupParam_ThinNose(0);
    pMakeupSDK_->fSetupParam_HeadStretch(0);
  }
}

void MakeupManager::setSkinColor(const std::string&, MakeupRange range, float x) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  // Below the threshold the strength drops to 0 instead of following the range: slider 9 sends 0,
  // not 7.2, for a range of 0..80.
  pMakeupSDK_->fSetupParam_SkinColor(isOff(x) ? 0 : getValue(range, x));
}

// Has no off threshold, so small values go through as they are. The mask is loaded on a reload
// even at x = 0, unlike the materials of the other setters.
void MakeupManager::setBlackEyes(float x, MakeupRange range) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  if (reloading() && pFacePathManager_) {
    const std::string defect = pFacePathManager_->getDefectRemoveMaskPath();
    if (!defect.empty()) pMakeupSDK_->fSetupMaterials_Defect(defect);
  }
  pMakeupSDK_->fSetupParam_HeiYanQuan(getValue(range, x));
}

void MakeupManager::setBlush(const std::string& key, MakeupRange, float x) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  // Off returns before the lookup, so a reload at a low slider value loads no blush file.
  if (isOff(x)) {
    pMakeupSDK_->fSetupParam_Blush(0, 0, noColour(), 0);
    return;
  }
  const auto record = pFacePathManager_->faceBeautyResourceDataWithType(21, Value(key));
  if (reloading()) {
    const std::string path = pathOf(record, "filename");
    if (!path.empty()) pMakeupSDK_->fSetupMaterials_Blush(path);
  }
  // Sent even when the file is missing, with type 0 and an empty colour value if there is no
  // record. Half strength, x = 0.5, sends 20.
  pMakeupSDK_->fSetupParam_Blush(x * 40, static_cast<uint64_t>(intOf(record, "type")), valueOf(record, "rgba"), 0);
}

void MakeupManager::setXiuRong(const std::string& key, MakeupRange range, float x) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  if (isOff(x)) {
    pMakeupSDK_->fSetupParam_FaceShadow(0, 0);
    return;
  }
  // The record is looked up only on a reload, since the strength call needs nothing from it.
  if (reloading()) {
    const auto record = pFacePathManager_->faceBeautyResourceDataWithType(22, Value(key));
    const std::string path = pathOf(record, "filename");
    if (!path.empty()) pMakeupSDK_->fSetupMaterials_FaceShadow(path);
  }
  pMakeupSDK_->fSetupParam_FaceShadow(getValue(range, x), 0);
}

// Shared by eye line and eye shadow, which differ only in family number and in the two library
// methods passed as member pointers. Callers must have checked pMakeupSDK_ and pFacePathManager_,
// as both are used here unchecked.
void MakeupManager::setEyePair(int64_t family, const std::string& key, MakeupRange range, float x,
                               MaterialSetter material, StrengthSetter strength) {
  MakeupSDK& sdk = *pMakeupSDK_;
  if (isOff(x)) {
    (sdk.*strength)(0, 0);
    (sdk.*strength)(0, 0);
    return;
  }
  const auto record = pFacePathManager_->faceBeautyResourceDataWithType(family, Value(key));
  const std::string right = pathOf(record, "filenameR"), left = pathOf(record, "filenameL");
  // Both sides or neither: the library would take one side's image alone.
  if (reloading() && !right.empty() && !left.empty()) {
    (sdk.*material)(right, 0, pointOf(record, "pointR"));
    (sdk.*material)(left, 1, pointOf(record, "pointL"));
  }
  // Both eyes get the same strength; only the type from the record differs between right and left.
  const float g = getValue(range, x);
  (sdk.*strength)(g, static_cast<uint64_t>(intOf(record, "typeR")));
  (sdk.*strength)(g, static_cast<uint64_t>(intOf(record, "typeL")));
}

void MakeupManager::setEyesLine(const std::string& key, MakeupRange range, float x) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  setEyePair(25, key, range, x, &MakeupSDK::fSetupMaterials_EyesLine, &MakeupSDK::fSetupParam_EyesLine);
}

void MakeupManager::setEyeShadow(const std::string& key, MakeupRange range, float x) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  setEyePair(26, key, range, x, &MakeupSDK::fSetupMaterials_EyesShadow, &MakeupSDK::fSetupParam_EyesShadow);
}

// Drives two things from one record: the lip paint and the highlight over it. Both are zeroed
// together when off.
void MakeupManager::setMouthLips(const std::string& key, MakeupRange range, float x) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  if (isOff(x)) {
    pMakeupSDK_->fSetupParam_MouthLipsPaint(0, 0, noColour(), 0);
    pMakeupSDK_->fSetupParam_MouthLipsHL(0, 0);
    return;
  }
  const auto record = pFacePathManager_->faceBeautyResourceDataWithType(20, Value(key));
  std::optional<NSDictionary> highlight;
  const Value material = valueOf(record, "material");
  // The highlight comes from the record's own "material" dictionary; without one, the built-in
  // pair of images below is used, so a record with a colour alone still gets a highlight.
  if (material.isDictionary()) {
    highlight = material.dictionary();
  } else {
    highlight = NSDictionary{{"filenameT", "lip_hl_f_wm_2_up.png"},
                             {"filenameB", "lip_hl_f_wm_2_d.png"},
                             {"marginT", NSStringFromCGPoint(CGPointMake(0, 0))},
                             {"marginB", NSStringFromCGPoint(CGPointMake(430, 816))},
                             {"materialType", 1}};
  }
  const std::string top = pathOf(highlight, "filenameT"), bottom = pathOf(highlight, "filenameB");
  const CGPoint margin = pointOf(highlight, "marginB");
  const int64_t m = intOf(highlight, "materialType");
  if (reloading()) {
    // Bottom goes in as 0 and top as 1. Each is loaded on its own if its file exists, unlike the
    // eye pair, which needs both.
    if (!bottom.empty()) pMakeupSDK_->fSetupMaterials_MouthLipsHL(bottom, 0, margin);
    if (!top.empty()) pMakeupSDK_->fSetupMaterials_MouthLipsHL(top, 1, margin);
  }
  const float g = getValue(range, x);
  // The highlight runs at 1.75 times the paint strength: a paint value of 20 gives about 35.
  pMakeupSDK_->fSetupParam_MouthLipsHL(static_cast<float>(static_cast<double>(g) / 0.4 * static_cast<double>(0.7f)),
                                       static_cast<uint64_t>(m));
  pMakeupSDK_->fSetupParam_MouthLipsPaint(g, static_cast<uint64_t>(intOf(record, "type")), valueOf(record, "rgba"),
                                          static_cast<int32_t>(m));
}

void MakeupManager::setBrowColor(const std::string& key, MakeupRange range, float x) {
  if (!pMakeupSDK_ || !pFacePathManager_) return;
  if (isOff(x)) {
    pMakeupSDK_->fSetupParam_BrowColorPaint(0, 0, noColour());
    return;
  }
  // Needed on every call, not just on a reload, because the strength call below takes its type and
  // colour from the record.
  const auto record = pFacePathManager_->faceBeautyResourceDataWithType(23, Value(key));
  if (reloading()) {
    const std::string path = pathOf(record, "filename");
    if (!path.empty()) pMakeupSDK_->fSetupMaterials_BrowColorPaint(path, 0, pointOf(record, "point"));
  }
  pMakeupSDK_->fSetupParam_BrowColorPaint(getValue(range, x), static_cast<uint64_t>(intOf(record, "type")),
                                          valueOf(record, "rgba"));
}

// Deletes GL names, so the render context has to be current; KVRRender::disposeTextures sees to
// that before calling.
void MakeupManager::releaseSDKTextures() {
  if (pMakeupSDK_) pMakeupSDK_->fClearAllTextures();
}

// Textures are cleared while the library is still held, as there is no way to reach them through
// this class afterwards. Calling it again does nothing, and initMakupSDK can then start afresh.
void MakeupManager::releaseMakeupSDK() {
  releaseSDKTextures();
  pMakeupSDK_.reset();
  pFacePathManager_.reset();
}
