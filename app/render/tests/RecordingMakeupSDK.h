// A double of the makeup library that writes every call as one line of text
// ("fSetupParam_Lightness 60"), for tables of expected calls.
#pragma once

#include "app/render/MakeupSDK.h"

#include <cstdio>
#include <string>
#include <vector>

namespace rendertest {

// Turns each overridden call into a string that starts with the method's name and hands it to log,
// which appends it to calls in order and answers true. The static helpers fix how paths, numbers,
// points and colours are spelled, so expected strings in the tests must follow the same format
// exactly. A test drives the renderer, then reads calls directly or through matching, and clears
// calls itself when it wants a fresh start. Only the render call can report failure, steered by
// answer.
class RecordingMakeupSDK : public MakeupSDK {
 public:
  std::vector<std::string> calls;
  uint32_t answer = 7;  // the output texture fRealTimerMakeForTextureID gives; 0 = none
  // Holds the points from the latest fSetupFacesPoints alone, since the logged line gives just the
  // number of faces. Clearing calls does not touch it.
  std::vector<std::vector<CGPoint>> faces;

  // Calls since the last clear whose text starts with prefix.
  std::vector<std::string> matching(const std::string& prefix) const {
    // Returns copies in call order, so the result stays valid after calls is cleared. The prefix
    // need not end at a word: "fSetupMaterials_" gathers the calls for every material, and an
    // empty prefix returns the whole log.
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  bool fSetupTextureID(uint32_t t, int32_t w, int32_t h, bool f) override {
    return log("fSetupTextureID " + std::to_string(t) + " " + std::to_string(w) + " " + std::to_string(h) +
               (f ? " YES" : " NO"));
  }
  bool fSetupFacesPoints(const std::vector<std::vector<CGPoint>>& f) override {
    faces = f;
    return log("fSetupFacesPoints " + std::to_string(f.size()));
  }
  bool fClearAllTextures() override { return log("fClearAllTextures"); }
  bool fRealTimerMakeForTextureID(int32_t* t, int32_t* w, int32_t* h) override {
    // Logged before answer is looked at, so a render that fails still counts as a call. On failure
    // the three outputs are left as the caller had them; on success the size is 1 by 1 whatever
    // was uploaded.
    log("fRealTimerMakeForTextureID");
    if (answer == 0) return false;
    *t = static_cast<int32_t>(answer);
    *w = *h = 1;
    return true;
  }
  void fPrefetchMaterials(const std::vector<std::string>& paths) override {
    // Each file name brings its own leading space, so an empty list logs the bare method name with
    // nothing after it.
    std::string s = "fPrefetchMaterials";
    for (const auto& p : paths) s += " " + file(p);
    log(s);
  }
  bool fSetupMaterials_Defect(const std::string& p) override { return log("fSetupMaterials_Defect " + file(p)); }
  bool fSetupMaterials_MouthToothWhiten(const std::string& p) override {
    return log("fSetupMaterials_MouthToothWhiten " + file(p));
  }
  bool fSetupMaterials_Blush(const std::string& p) override { return log("fSetupMaterials_Blush " + file(p)); }
  bool fSetupMaterials_FaceShadow(const std::string& p) override {
    return log("fSetupMaterials_FaceShadow " + file(p));
  }
  bool fSetupMaterials_EyesLine(const std::string& p, int64_t s, CGPoint q) override {
    return log("fSetupMaterials_EyesLine " + slot(p, s, q));
  }
  bool fSetupMaterials_EyesShadow(const std::string& p, int64_t s, CGPoint q) override {
    return log("fSetupMaterials_EyesShadow " + slot(p, s, q));
  }
  bool fSetupMaterials_BrowColorPaint(const std::string& p, int64_t s, CGPoint q) override {
    return log("fSetupMaterials_BrowColorPaint " + slot(p, s, q));
  }
  bool fSetupMaterials_MouthLipsHL(const std::string& p, int64_t s, CGPoint q) override {
    return log("fSetupMaterials_MouthLipsHL " + slot(p, s, q));
  }
  bool fSetupParam_Lightness(float v) override { return log("fSetupParam_Lightness " + num(v)); }
  bool fSetupParam_SkinStrength(float v) override { return log("fSetupParam_SkinStrength " + num(v)); }
  bool fSetupParam_VFace(float v) override { return log("fSetupParam_VFace " + num(v)); }
  bool fSetupParam_ThinFace(float v) override { return log("fSetupParam_ThinFace " + num(v)); }
  bool fSetupParam_SmallFace(float v) override { return log("fSetupParam_SmallFace " + num(v)); }
  bool fSetupParam_ThinNose(float v) override { return log("fSetupParam_ThinNose " + num(v)); }
  bool fSetupParam_LiangYan(float v) override { return log("fSetupParam_LiangYan " + num(v)); }
  bool fSetupParam_HeiYanQuan(float v) override { return log("fSetupParam_HeiYanQuan " + num(v)); }
  bool fSetupParam_SkinColor(float v) override { return log("fSetupParam_SkinColor " + num(v)); }
  bool fSetupParam_BigEye(float v) override { return log("fSetupParam_BigEye " + num(v)); }
  bool fSetupParam_HeadStretch(float v) override { return log("fSetupParam_HeadStretch " + num(v)); }
  // The strength comes first and the integer after it, so 0.5 with 3 reads "fSetupParam_FaceShadow
  // 0.5 3".
  bool fSetupParam_FaceShadow(float v, uint64_t t) override { return log("fSetupParam_FaceShadow " + num(v) + " " + std::to_string(t)); }
  bool fSetupParam_EyesLine(float v, uint64_t t) override { return log("fSetupParam_EyesLine " + num(v) + " " + std::to_string(t)); }
  bool fSetupParam_EyesShadow(float v, uint64_t t) override { return log("fSetupParam_EyesShadow " + num(v) + " " + std::to_string(t)); }
  bool fSetupParam_MouthLipsHL(float v, uint64_t t) override { return log("fSetupParam_MouthLipsHL " + num(v) + " " + std::to_string(t)); }
  bool fSetupParam_Blush(float v, uint64_t t, const Value& c, int32_t s) override {
    return log("fSetupParam_Blush " + num(v) + " " + std::to_string(t) + " " + colour(c) + " " + std::to_string(s));
  }
  bool fSetupParam_MouthLipsPaint(float v, uint64_t t, const Value& c, int32_t s) override {
    return log("fSetupParam_MouthLipsPaint " + num(v) + " " + std::to_string(t) + " " + colour(c) + " " + std::to_string(s));
  }
  bool fSetupParam_BrowColorPaint(float v, uint64_t t, const Value& c) override {
    return log("fSetupParam_BrowColorPaint " + num(v) + " " + std::to_string(t) + " " + colour(c));
  }

  // %g of the value: 26.25, 1.8, 0.3 …, enough digits to tell 0.9 from 0.
  static std::string num(double v) {
    char b[32];
    // Six significant digits hide the error of a float widened to double: 0.3f is about
    // 0.300000012 and prints as "0.3", while 60 prints without a decimal point. The longest
    // result, with sign and exponent, fits easily in 32 bytes.
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
  }

 private:
  // Returns true so that an override can record and report success in one statement.
  bool log(std::string s) {
    calls.push_back(std::move(s));
    return true;
  }
  // Materials are logged by file name; a path outside the bundle would show whole.
  static std::string file(const std::string& p) {
    const auto slash = p.rfind('/');
    // "a/b/lip.png" becomes "lip.png", which keeps expected strings independent of where the
    // bundle lies. A path without a slash is kept whole.
    return slash == std::string::npos ? p : p.substr(slash + 1);
  }
  // Gives for example "line.png 1 {0.5, 2}": file name, integer, then the point.
  static std::string slot(const std::string& p, int64_t s, CGPoint q) {
    return file(p) + " " + std::to_string(s) + " {" + num(q.x) + ", " + num(q.y) + "}";
  }
  static std::string colour(const Value& c) {
    std::string s = "(";
    for (size_t i = 0; i < 4; ++i) {
      // A value that is not an array prints as (0,0,0,0), and a null element prints as 0. Exactly
      // four entries are written, so elements past the fourth never show in the log.
      const Value* e = c.isArray() ? c.objectAtIndex(i) : nullptr;
      s += (i ? "," : "") + std::to_string(e ? e->intValue() : 0);
    }
    return s + ")";
  }
};

}  // namespace rendertest
