/*
 * Brightens a picture according to how light its skin is. The calculation variants sample colour
 * together with a skin weight, let Measure reduce them to a mean and the averages of a dark and a
 * bright half, and derive a tone curve and a gamma from these. They differ in where the samples
 * come from: accessors, packed buffers, cropped face areas or direct lookups. The results stay in
 * haveCurve_, the curve texture and gamma_, which Draw reads later together with an optional
 * saturation table.
 */
#include "editsdk/sdk/skin/AutoLuminance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editsdk/makeuplab/EFDSkinMap.h"
#include "editsdk/makeuplab/GLTools.h"
#include "platform/gl/gl.h"

namespace zq_realtime_skin {

// The order is curve, table, gamma. The curve sits in the alpha of a 256 × 1 texture and is
// applied to each channel alone. The clamp matters because pow is undefined for negative values in
// GLSL.
const char* const kAutoLuminanceFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[3];\n"
    "uniform float uGamma;\n"
    "uniform int uHaveCurve;\n"
    "uniform int uHaveLut;\n" ZQ_GLSL_LUT
    "float curve(float v) { return texture2D(uInputTextureArray[1], vec2(v, 0.5)).a; }\n"
    "void main() {\n"
    "  vec4 c = texture2D(uInputTextureArray[0], vDestinationTextureCoord);\n"
    "  vec3 o = c.rgb;\n"
    "  if (uHaveCurve != 0) o = vec3(curve(o.r), curve(o.g), curve(o.b));\n"
    "  if (uHaveLut != 0) o = lookUp(uInputTextureArray[2], o);\n"
    "  gl_FragColor = vec4(pow(clamp(o, 0.0, 1.0), vec3(uGamma)), c.a);\n"
    "}\n";

CAutoLuminanceStep::CAutoLuminanceStep()
    : program_(new MKXShaderProgram),
      curveTexture_(new MKXTexture2D),
      lutTexture_(nullptr),
      curve_(new TextureCurve) {
  program_->BuildProgram(kSkinPassThroughVert, kAutoLuminanceFrag);
  // A texture is uploaded at once so that the curve unit has something valid bound even before a
  // curve is built; uHaveCurve keeps it from being applied.
  curveTexture_->CreateTexture(curve_->GetCurveTextureData(), 256, 1);
  lutTexture_ = new MKXTexture2D;
}

CAutoLuminanceStep::~CAutoLuminanceStep() {
  delete[] skinMap_;
  delete program_;
  delete curve_;
  delete curveTexture_;
  delete lutTexture_;
}

// Null switches the table off but leaves its texture in place. A refused size changes nothing, so
// a table already in use goes on being used although the answer is false.
bool CAutoLuminanceStep::SetSaturationLutData(unsigned char* data, int width, int height) {
  if (!data) {
    haveLut_ = false;
    return false;
  }
  // Refused before the upload, which would first drop the table held.
  if (!QVMakeUpLab::gltSizeFits(width, height)) return false;
  haveLut_ = lutTexture_->CreateTexture(data, width, height) != kNoTexture;
  return haveLut_;
}

// Only the GL texture goes; the wrapper object stays so that a later SetSaturationLutData can fill
// it again.
bool CAutoLuminanceStep::ClearLutData() {
  lutTexture_->DeleteTexutre();
  haveLut_ = false;
  return true;
}

void CAutoLuminanceStep::EnableSaLut(bool on) {
  haveLut_ = on;
  if (std::fabs(gamma_) < 1e-6f) gamma_ = 1.0f;
}

// The saturation table is not touched. The old curve remains in its texture but is no longer
// applied.
void CAutoLuminanceStep::Reset() {
  haveCurve_ = false;
  gamma_ = 1.0f;
}

// The shader raises to the reciprocal, so a gamma above 1 brightens: 1.26 gives an exponent of
// about 0.794. Zero, infinite or NaN gammas give 1, which leaves the colours unchanged.
float CAutoLuminanceStep::ShaderGamma() const {
  return std::isfinite(gamma_) && std::fabs(gamma_) >= 1e-6f ? 1.0f / gamma_ : 1.0f;
}

int CAutoLuminanceStep::ClampInt(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

// Collects a luminance histogram in which each pixel counts by its skin value. mean is the
// weighted average, min the average of the darker half of the weight and max that of the rest.
CAutoLuminanceStep::Stats CAutoLuminanceStep::Measure(
    const std::function<void(int x, int y, int& c0, int& c1, int& c2, int& s)>& sample, int width, int height) {
  unsigned hist[256] = {};
  double weighted = 0, total = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int c0, c1, c2, s;
      sample(x, y, c0, c1, c2, s);
      double l = 0.299 * c0 + 0.587 * c1 + 0.114 * c2;
      if (l > 255) l = 255;
      const int L = static_cast<int>(l);
      // Skin 0..255 becomes a whole weight of 0..10. A value of 12 gives 0.97 and so counts for
      // nothing, 13 gives weight 1, and 255 gives 10.5, cut to 10.
      const int w = static_cast<int>(s / 25.5 + 0.5);
      hist[L] += static_cast<unsigned>(w);
      weighted += static_cast<double>(L) * w;
      total += w;
    }
  Stats st;
  st.totalWeight = total;
  if (total <= 0) return st;  // no skin: everything 0, no curve
  st.mean = static_cast<int>(weighted / total);
  // With weights of 60 in bin 50, 60 in bin 100 and 80 in bin 150, half is 100. The dark part
  // closes at bin 100 with n = 120, so min = 9000 / 120 = 75. The remaining 80 cannot exceed half,
  // so the bright part closes at bin 255 with max = 150. The mean is 21000 / 200 = 105.
  const long long half = static_cast<long long>(total / 2);
  long long n = 0;
  double m = 0;
  int parts = 0;
  for (int bin = 0; bin < 256 && parts < 2; ++bin) {
    n += hist[bin];
    m += static_cast<double>(hist[bin]) * bin;
    if (n > half || bin == 255) {
      // When all weight lies in one bin, nothing is left for the bright part and max is 0.
      const int part = n ? static_cast<int>(m / static_cast<double>(n)) : 0;
      (parts == 0 ? st.min : st.max) = part;
      ++parts;
      n = 0;
      m = 0;
    }
  }
  return st;
}

// Builds a curve that lifts the mean skin tone to a target. Mode 0 aims by the distance from the
// mean to 85 % of max: mean 105 and max 160 give 105 × (1 + 0.005 × 31) = 121. Mode 1 lifts when
// max is below 160: mean 105 and max 150 give 105 × 1.05 = 110. Other modes build nothing.
bool CAutoLuminanceStep::BuildCurve(const Stats& s, int mode) {
  int target;
  if (mode == 0)
    target = static_cast<int>(s.mean * (1 + 0.005 * (s.max * 0.85 - s.mean)));
  else if (mode == 1)
    target = static_cast<int>(s.mean * (1 + 0.005 * (160 - s.max)));
  else
    return false;
  // Curves only brighten. A mean of 0 also ends here, so the middle point never falls on the first
  // one. haveCurve_ is left as it was, so an earlier curve stays on unless the caller has cleared
  // the flag.
  if (!(s.mean < target)) return false;
  haveCurve_ = true;
  CurveBuilder& b = curve_->curveBuilder;
  b.Reset();
  b.AppendPS(0, 0);
  b.AppendPS(s.mean, target);
  b.AppendPS(255, 255);
  b.MakeCurvePS();
  curve_->setChannelCurve(3);
  // The shader sees only the texture, so the upload comes after the curve has been made and set.
  curveTexture_->CreateTexture(curve_->GetCurveTextureData(), 256, 1);
  return true;
}

// Takes the cube root of numerator / min, which grows with the contrast between the two: 150 / 75
// = 2 gives about 1.26. A numerator of 0 gives 0, which ShaderGamma turns into 1.
void CAutoLuminanceStep::SetGamma(int numerator, int min, double totalWeight) {
  // (x / min)^(1/3) has no value without skin or with the dark half in bin 0.
  if (min <= 0 || totalWeight <= 0) {
    gamma_ = 1.0f;
    return;
  }
  gamma_ = std::pow(static_cast<float>(numerator) / static_cast<float>(min), 0.33333334f);
}

// The skin weight is the fourth byte of the second accessor, and the measured values are handed
// out as well. Gamma is taken from mean / min here, while the other variants use max / min.
bool CAutoLuminanceStep::ExecAutoLuminanceCalc(const PixelAccessor& colour, const PixelAccessor& skin, int width,
                                               int height, int mode, int& mean, int& max, int& min, float& gamma) {
  haveCurve_ = false;
  const Stats s = Measure(
      [&](int x, int y, int& c0, int& c1, int& c2, int& sk) {
        const _pix_type c = colour(x, y);
        c0 = c.c[0];
        c1 = c.c[1];
        c2 = c.c[2];
        sk = skin(x, y).c[3];
      },
      width, height);
  const bool built = BuildCurve(s, mode);
  SetGamma(s.mean, s.min, s.totalWeight);
  mean = s.mean;
  max = s.max;
  min = s.min;
  gamma = gamma_;
  return built;
}

// Expects packed red-first colour and a skin map of one byte per pixel, both width × height. Null
// input switches the curve off but keeps the former gamma.
bool CAutoLuminanceStep::ExecAutoLuminanceCalc(const unsigned char* colour, const unsigned char* skin, int width,
                                               int height, int mode) {
  haveCurve_ = false;
  if (!colour || !skin) return false;
  const Stats s = Measure(
      [&](int x, int y, int& c0, int& c1, int& c2, int& sk) {
        const unsigned char* p = colour + (static_cast<size_t>(y) * width + x) * 4;
        c0 = p[0];
        c1 = p[1];
        c2 = p[2];
        sk = skin[static_cast<size_t>(y) * width + x];
      },
      width, height);
  const bool built = BuildCurve(s, mode);
  SetGamma(s.max, s.min, s.totalWeight);
  return built;
}

// Fills a map of half the image size, rounded up for odd sizes: 1081 gives 541 and 1080 gives 540.
// The buffer is kept while its size holds, stays owned by the step and is overwritten by the next
// call.
unsigned char* CAutoLuminanceStep::FaceSkinMap(const unsigned char* image, int width, int height,
                                               const _rect_type& face) {
  const int sw = static_cast<int>((width + 1) * 0.5), sh = static_cast<int>((height + 1) * 0.5);
  if (!skinMap_ || sw != skinW_ || sh != skinH_) {
    delete[] skinMap_;
    skinMap_ = new unsigned char[static_cast<size_t>(sw) * sh];
    skinW_ = sw;
    skinH_ = sh;
  }
  // The box is left, right, top, bottom in full-image pixels, not in those of the smaller map.
  MRect_tag box{static_cast<int>(face.origin.x), static_cast<int>(face.origin.x + face.size.x),
                static_cast<int>(face.origin.y), static_cast<int>(face.origin.y + face.size.y)};
  MXFDSkinMap(image, width, height, box, skinMap_, sw, sh);
  return skinMap_;
}

namespace {
// Brings a face rectangle from image pixels to the half-size skin map, so that colour and weight
// come from the same place.
_rect_type Halved(const _rect_type& r) {
  return _rect_type(r.origin.x / 2, r.origin.y / 2, r.size.x / 2, r.size.y / 2);
}
}  // namespace

// Works on scaled copies of the face, one from the image and one from its skin map. Both are
// allocated by the helpers and must be freed on every way out.
bool CAutoLuminanceStep::ExecAutoLuminanceCalc(const unsigned char* image, int width, int height,
                                               const _rect_type& face, int maxSide, int mode) {
  haveCurve_ = false;
  if (!image || width <= 0 || height <= 0) return false;
  FaceSkinMap(image, width, height, face);
  int aw = 0, ah = 0, lw = 0, lh = 0;
  unsigned char* area = Area(image, width, height, face, maxSide, aw, ah, 0);
  unsigned char* lum = AreaLum(skinMap_, skinW_, skinH_, Halved(face), maxSide, lw, lh);
  // One crop may fail while the other succeeds, for instance when halving leaves a face one pixel
  // wide with no whole pixel; delete[] accepts the null one.
  if (!area || !lum) {
    delete[] area;
    delete[] lum;
    return false;
  }
  // The two grids are computed from different rectangle sizes and may differ, so the smaller
  // extent keeps x and y inside both. Each buffer is still indexed by its own width.
  const int gw = std::min(aw, lw), gh = std::min(ah, lh);
  const Stats s = Measure(
      [&](int x, int y, int& c0, int& c1, int& c2, int& sk) {
        const unsigned char* p = area + (static_cast<size_t>(y) * aw + x) * 4;
        c0 = p[0];
        c1 = p[1];
        c2 = p[2];
        sk = lum[static_cast<size_t>(y) * lw + x];
      },
      gw, gh);
  float DB = 1;
  if (s.min > 0) {
    DB = 128.0f / static_cast<float>(s.min);
    DB = DB > 1 ? std::sqrt(DB) : 1;
  }
  std::printf("人脸明暗及灰度偏移:Min:%d, Max:%d,DB:%f\n\n", s.min, s.max, DB);
  const float repair = 0.2f * (1 - static_cast<float>(ClampInt(s.max, 140, 170) - 140) / 30.0f);
  const float lastDB = std::max((DB + repair) * 1.0f, 1.0f);
  std::printf("人脸灰度偏移修正:Repair:%f,faceGammaScale:%f, LastDB:%f\n\n", repair, 1.0, lastDB);
  float exposure = 0;
  if (s.mean > 0) {
    const float u = static_cast<float>(s.mean) * 1.2f;
    exposure = std::max(2.2f * std::log(u / static_cast<float>(s.mean)) / std::log(2.0f), 0.0f);
  }
  std::printf("曝光调整值 %f，灰度调整值 %f\n\n", exposure, lastDB);
  const bool built = BuildCurve(s, mode);
  SetGamma(s.max, s.min, s.totalWeight);
  delete[] area;
  delete[] lum;
  return built;
}

// Gives the longer side maxSide cells and divides the shorter by a whole ratio, so the aspect is
// only roughly kept: 1000 × 600 with maxSide 300 has ratio 3 and gives 300 × 200. A rectangle
// shorter than maxSide gets a square grid. The shorter side is capped at maxSide, and a maxSide of
// 0 or less gives 1 × 1.
void CAutoLuminanceStep::GridSize(int w, int h, int maxSide, int& gw, int& gh) {
  const bool wide = w >= h;
  const int longer = wide ? w : h, shorter = wide ? h : w;
  const int ratio = maxSide > 0 ? longer / maxSide : 0;
  const int s = ratio == 0 ? maxSide : static_cast<int>(static_cast<float>(shorter) / static_cast<float>(ratio));
  const int l = ClampInt(maxSide, 1, std::max(maxSide, 1));
  const int sc = ClampInt(s, 1, std::max(maxSide, 1));
  gw = wide ? l : sc;
  gh = wide ? sc : l;
}

// Looks the samples up directly instead of building two cropped copies, and uses mode 0. The skin
// map is still computed for the call.
bool CAutoLuminanceStep::ExecAutoLuminanceCalcFast(const unsigned char* image, int width, int height,
                                                   const _rect_type& face, int maxSide) {
  if (!image || width <= 0 || height <= 0) return false;
  FaceSkinMap(image, width, height, face);
  int gw, gh;
  // One grid serves the image and the map, so cell (x, y) means the same spot of the face in both
  // lookups.
  GridSize(static_cast<int>(face.size.x), static_cast<int>(face.size.y), maxSide, gw, gh);
  const _rect_type half = Halved(face);
  const Stats s = Measure(
      [&](int x, int y, int& c0, int& c1, int& c2, int& sk) {
        const _pix_type c = AreaFast(image, width, height, width * 4, face, false, gw, gh, x, y);
        c0 = c.c[0];
        c1 = c.c[1];
        c2 = c.c[2];
        sk = AreaFast(skinMap_, skinW_, skinH_, skinW_, half, true, gw, gh, x, y).c[3];
      },
      gw, gh);
  const bool built = BuildCurve(s, 0);
  SetGamma(s.max, s.min, s.totalWeight);
  return built;
}

// Returns the nearest pixel for one grid cell. Cells outside the image repeat its border, unlike
// CropAndScale, which leaves them at zero.
_pix_type CAutoLuminanceStep::AreaFast(const unsigned char* buffer, int width, int height, int stride,
                                       const _rect_type& rect, bool singleChannel, int gridWidth, int gridHeight,
                                       int x, int y) {
  const float sx = static_cast<float>(static_cast<int>(rect.size.x)) / static_cast<float>(gridWidth);
  const float sy = static_cast<float>(static_cast<int>(rect.size.y)) / static_cast<float>(gridHeight);
  const int row = ClampInt(static_cast<int>(rect.origin.y) + static_cast<int>(static_cast<float>(y) * sy), 0,
                           height - 1);
  const int col = ClampInt(static_cast<int>(rect.origin.x) + static_cast<int>(static_cast<float>(x) * sx), 0,
                           width - 1);
  if (singleChannel) {
    // Only the fourth byte is written; the other three keep what an earlier call left in pix_, so
    // callers must not read them. Since pix_ is shared, one object cannot serve two threads at
    // once.
    pix_.c[3] = buffer[static_cast<size_t>(row) * width + col];
  } else {
    std::memcpy(pix_.c, buffer + static_cast<size_t>(row) * stride + static_cast<size_t>(col) * 4, 4);
  }
  return pix_;
}

namespace {
// The box of rect inside a width × height image copied into a zeroed crop
// (rect size), then scaled by nearest neighbour to a grid whose longer side
// is maxSide. bytes = 4 or 1; order: source byte for each output byte.
unsigned char* CropAndScale(const unsigned char* image, int width, int height, const _rect_type& rect, int maxSide,
                            int bytes, const int order[4], int& outWidth, int& outHeight) {
  outWidth = outHeight = 0;
  const int rx = static_cast<int>(rect.origin.x), ry = static_cast<int>(rect.origin.y);
  const int cw = static_cast<int>(rect.size.x), ch = static_cast<int>(rect.size.y);
  if (!image || cw <= 0 || ch <= 0) return nullptr;
  // Parts of the rectangle outside the image stay zero. In a skin crop that means weight 0, so
  // Measure ignores them.
  std::vector<unsigned char> crop(static_cast<size_t>(cw) * ch * bytes, 0);
  // The loops cover the overlap of rectangle and image. With rx = -20, image column 0 lands in
  // crop column 20.
  for (int y = std::max(ry, 0); y < std::min(ry + ch, height); ++y)
    for (int x = std::max(rx, 0); x < std::min(rx + cw, width); ++x)
      for (int b = 0; b < bytes; ++b)
        crop[(static_cast<size_t>(y - ry) * cw + (x - rx)) * bytes + b] =
            image[(static_cast<size_t>(y) * width + x) * bytes + order[b]];
  int gw, gh;
  CAutoLuminanceStep::GridSize(cw, ch, maxSide, gw, gh);
  // The caller owns this buffer and frees it with delete[].
  auto* out = new unsigned char[static_cast<size_t>(gw) * gh * bytes];
  const float fx = static_cast<float>(cw) / static_cast<float>(gw), fy = static_cast<float>(ch) / static_cast<float>(gh);
  for (int m = 0; m < gh; ++m)
    for (int n = 0; n < gw; ++n) {
      // The cell is cut to a whole pixel: cutting 1000 columns to 300 takes column 996 for n =
      // 299. The limit guards against float rounding reaching cw.
      const int sx = std::min(static_cast<int>(static_cast<float>(n) * fx), cw - 1);
      const int sy = std::min(static_cast<int>(static_cast<float>(m) * fy), ch - 1);
      std::memcpy(out + (static_cast<size_t>(m) * gw + n) * bytes, &crop[(static_cast<size_t>(sy) * cw + sx) * bytes],
                  bytes);
    }
  outWidth = gw;
  outHeight = gh;
  return out;
}
}  // namespace

// A format other than 0 swaps bytes 0 and 2, so the result is red first in both cases.
unsigned char* CAutoLuminanceStep::Area(const unsigned char* image, int width, int height, const _rect_type& rect,
                                        int maxSide, int& outWidth, int& outHeight,
                                        _intput_data_format_type format) {
  static const int rgba[4] = {0, 1, 2, 3}, bgra[4] = {2, 1, 0, 3};
  return CropAndScale(image, width, height, rect, maxSide, 4, format ? bgra : rgba, outWidth, outHeight);
}

unsigned char* CAutoLuminanceStep::AreaLum(const unsigned char* image, int width, int height,
                                           const _rect_type& rect, int maxSide, int& outWidth, int& outHeight) {
  // With one byte per pixel, only the first entry is read.
  static const int one[4] = {0, 0, 0, 0};
  return CropAndScale(image, width, height, rect, maxSide, 1, one, outWidth, outHeight);
}

// Scales a whole one-byte-per-pixel image by cropping it to its full size. The caller frees the
// result with delete[].
unsigned char* CAutoLuminanceStep::ScaleTo(const unsigned char* source, int width, int height, int maxSide,
                                           int& outWidth, int& outHeight) {
  return AreaLum(source, width, height, _rect_type(0, 0, static_cast<float>(width), static_cast<float>(height)),
                 maxSide, outWidth, outHeight);
}

// The output must hold the image size halved and rounded up in each direction; the whole image
// serves as the box.
void CAutoLuminanceStep::SkinMap(const unsigned char* image, int width, int height, unsigned char* output) {
  MRect_tag box{0, width, 0, height};
  MXFDSkinMap(image, width, height, box, output, static_cast<int>((width + 1) * 0.5),
              static_cast<int>((height + 1) * 0.5));
}

void CAutoLuminanceStep::Draw(MKXTexture2D* texture) {
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  program_->UseProgram();
  program_->SetTextureUniform1i(texture, 0);
  program_->SetTextureUniform1i(curveTexture_, 1);
  // The table is bound under the same test that sets uHaveLut below, so the shader does not sample
  // an unbound one.
  if (DrawsSaLut()) program_->SetTextureUniform1i(lutTexture_, 2);
  program_->SetUniform1f("uGamma", ShaderGamma());
  program_->SetUniform1i("uHaveCurve", haveCurve_ ? 1 : 0);
  program_->SetUniform1i("uHaveLut", DrawsSaLut() ? 1 : 0);
  DrawQuadStrip();
}

}  // namespace zq_realtime_skin
