// Auto luminance: face-luminance statistics over a small grid weighted by
// skin likelihood give a brightening curve through (0, 0), (mean, target),
// (255, 255) and a gamma; the step also carries the saturation look-up
// table. Its pass applies curve, table and gamma.
#pragma once

#include <functional>

#include "editsdk/sdk/skin/CurveBuilder.h"
#include "editsdk/sdk/skin/MKXGLObjects.h"

namespace zq_realtime_skin {

extern const char* const kAutoLuminanceFrag;

class CAutoLuminanceStep {
 public:
  using PixelAccessor = std::function<_pix_type(int x, int y)>;

  CAutoLuminanceStep();
  ~CAutoLuminanceStep();
  CAutoLuminanceStep(const CAutoLuminanceStep&) = delete;
  CAutoLuminanceStep& operator=(const CAutoLuminanceStep&) = delete;

  bool SetSaturationLutData(unsigned char* data, int width, int height);
  // Frees the table and switches it off, so no draw samples a texture
  // without storage.
  bool ClearLutData();
  void EnableSaLut(bool on);
  void Reset();

  MKXTexture2D*& CurveTxt() { return curveTexture_; }
  MKXTexture2D*& SaLutTxt() { return lutTexture_; }
  float Gamma() const { return gamma_; }
  // 1 / gamma for the shaders; 1 while the gamma is not a usable number.
  float ShaderGamma() const;
  bool IsUpdateCurve() const { return haveCurve_; }
  bool IsUpdateSaLut() const { return haveLut_; }
  // The table is drawn only while it is on and has storage: switched on
  // before its data came, a draw would sample whatever the unit holds.
  bool DrawsSaLut() const { return haveLut_ && lutTexture_->TextureId() != kNoTexture; }
  // The curve as last built (byte 3 of each entry).
  const unsigned char* CurveData() { return curve_->GetCurveTextureData(); }

  static int ClampInt(int value, int low, int high);

  bool ExecAutoLuminanceCalc(const PixelAccessor& colour, const PixelAccessor& skin, int width, int height, int mode,
                             int& mean, int& max, int& min, float& gamma);
  bool ExecAutoLuminanceCalc(const unsigned char* colour, const unsigned char* skin, int width, int height,
                             int mode);
  bool ExecAutoLuminanceCalc(const unsigned char* image, int width, int height, const _rect_type& face, int maxSide,
                             int mode);
  bool ExecAutoLuminanceCalcFast(const unsigned char* image, int width, int height, const _rect_type& face,
                                 int maxSide);

  _pix_type AreaFast(const unsigned char* buffer, int width, int height, int stride, const _rect_type& rect,
                     bool singleChannel, int gridWidth, int gridHeight, int x, int y);
  unsigned char* Area(const unsigned char* image, int width, int height, const _rect_type& rect, int maxSide,
                      int& outWidth, int& outHeight, _intput_data_format_type format);
  unsigned char* AreaLum(const unsigned char* image, int width, int height, const _rect_type& rect, int maxSide,
                         int& outWidth, int& outHeight);
  unsigned char* ScaleTo(const unsigned char* source, int width, int height, int maxSide, int& outWidth,
                         int& outHeight);
  // The half-size skin map of a whole RGBA image into output.
  void SkinMap(const unsigned char* image, int width, int height, unsigned char* output);

  void Draw(MKXTexture2D* texture);

  // The grid of a face box whose longer side becomes maxSide.
  static void GridSize(int w, int h, int maxSide, int& gw, int& gh);

 private:
  struct Stats {
    int mean = 0, max = 0, min = 0;
    double totalWeight = 0;
  };
  Stats Measure(const std::function<void(int x, int y, int& c0, int& c1, int& c2, int& s)>& sample, int width,
                int height);
  bool BuildCurve(const Stats& s, int mode);
  void SetGamma(int numerator, int min, double totalWeight);
  unsigned char* FaceSkinMap(const unsigned char* image, int width, int height, const _rect_type& face);

  unsigned char* skinMap_ = nullptr;
  MKXShaderProgram* program_;
  MKXTexture2D* curveTexture_;
  MKXTexture2D* lutTexture_;
  TextureCurve* curve_;
  _pix_type pix_;
  float gamma_ = 0.0f;
  int skinW_ = 0, skinH_ = 0;
  bool haveCurve_ = false;
  bool haveLut_ = false;
};

}  // namespace zq_realtime_skin
