// 32-bit RGBA pixel buffer of the CPU retouch: row access, sampling, cutting,
// BMP files, and the painting tools (mosaic, brushes, channel pen, liquify).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "editsdk/vix/VixComdef.h"

namespace MKX {

// Four single bytes need no padding, so a pixel takes exactly 4 bytes and a block can be filled as
// width * height * 4 bytes, as the ink builders do. Another member here would break that
// arithmetic.
struct _rgba_pixel {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
};

// Signed, so that a stroke can hold positions left of or above the image. CalcLinesIntersection
// answers (-1, -1) for no crossing, which cannot be told from a real crossing at that point.
struct MosaicPoint {
  int32_t x = 0;
  int32_t y = 0;
  MosaicPoint() = default;
  MosaicPoint(int32_t px, int32_t py) : x(px), y(py) {}
};

// Copying a record copies the pointer, not the block behind it, so two records can name the same
// memory and just one delete[] may follow.
struct _mosaic_step_record {
  uint8_t* pBuffer = nullptr;  // from new[]; the step list frees it
  int32_t nValue = 0;
};

// GetMosaicColor has a case for NORMAL, IMAGE, ERASER and LINE alone. For the other values it
// returns null, and the primitives that ask it for a colour (DrawPoint, DrawCircle8, DrawCircle4)
// then paint nothing.
enum EMosaicType : int32_t {
  MOSAIC_NORMAL = 0,
  MOSAIC_IMAGE = 1,
  MOSAIC_OIL_PAINT = 2,
  MOSAIC_ERASER = 3,
  MOSAIC_LINE = 4,
  MOSAIC_PASTOSE = 5,
  MOSAIC_RANDOM_OIL_PAINT = 6,
  MOSAIC_DIRECT_BRUSH = 7,
  MOSAIC_MAGIC_WAND_0 = 8,
  MOSAIC_MAGIC_WAND_1 = 9,
  MOSAIC_MAGIC_WAND_2 = 10,
  MOSAIC_MAGIC_WAND_3 = 11,
};

enum _Liquify_Type : int32_t {
  LIQUIFY_PUSH = 0,
  LIQUIFY_PINCH = 1,
  LIQUIFY_BULGE = 2,
  LIQUIFY_SIDE_PUSH = 3,
};

#pragma pack(push, 1)
// One-byte packing keeps this at 14 bytes, its size in a BMP file. With natural alignment bfSize
// would move from offset 2 to offset 4 and the struct would grow to 16 bytes.
struct BmpFileHeader {
  uint16_t bfType;
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;
};
// 40 bytes when packed. The member of this type is also the live record of the image size:
// GetWidth, GetHeight and GetPixelsSize read it directly, so changing its fields changes what the
// drawing code takes as the image bounds.
struct BmpInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  uint32_t biXPelsPerMeter;
  uint32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
#pragma pack(pop)

class PixelAccessor;
using AccessorList = std::vector<PixelAccessor*>;

// An image together with the state of the tools that paint on it; textures, brushes and inks are
// themselves accessors held by raw pointer. Drawing changes members such as m_bClip and the last
// centre, and there is no lock among the members, so two threads must not paint on one object at
// once.
class VIX_EXPORT PixelAccessor {
 public:
  // bitsPerPixel 1, 4, 8, 16, 24 or 32 chooses only the file format; memory
  // is always 4 bytes per pixel. data null: a new (uncleared) block.
  PixelAccessor(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint8_t* data,
                bool ownsPixels);
  ~PixelAccessor();
  // The object holds raw pointers, and the ink builders delete the old ink before storing a new
  // one. A memberwise copy would be left pointing at the deleted ink.
  PixelAccessor(const PixelAccessor&) = delete;
  PixelAccessor& operator=(const PixelAccessor&) = delete;

  // ---- geometry and raw access ----
  uint32_t GetWidth() const { return uint32_t(m_infoHeader.biWidth); }
  // The header field is signed and the cast is unchecked, so the stored height has to be
  // non-negative: -1 would read as 4294967295 and pass for a huge image in the bounds tests.
  uint32_t GetHeight() const { return uint32_t(m_infoHeader.biHeight); }
  uint32_t GetRowLength() const { return m_nRowLength; }
  uint32_t GetPerPixelLength() const { return m_nPerPixelLength; }
  uint32_t GetPixelsSize() const { return m_infoHeader.biSizeImage; }
  // Start of the first row, or null when there is no row table. The ink builders and
  // ConstituteStroke test it for null right after construction, before they fill the block.
  uint8_t* GetPixels() const { return m_pRows ? m_pRows[0] : nullptr; }
  const BmpFileHeader& GetFileHeader() const { return m_fileHeader; }
  const BmpInfoHeader& GetInfoHeader() const { return m_infoHeader; }
  const _rgba_pixel* GetColors() const { return m_pColors; }
  bool UpdatePixelsFromRGBA(const uint8_t* src, uint32_t width, uint32_t height);
  void SetDPI(uint32_t x, uint32_t y);
  void ExchangeRB();

  // ---- pixel access ----
  _rgba_pixel* GetPixelByPosition(uint32_t x, uint32_t y) const;
  void SetPixelAtPosition(uint32_t x, uint32_t y, const _rgba_pixel* p);
  // Plot and TexturePixel choose this family when m_bClip is false, that is when the last SetClip
  // found the whole pen box inside the image. Otherwise they use the calls without Direct.
  _rgba_pixel* GetPixelByPositionDirect(uint32_t x, uint32_t y) const;
  void SetPixelAtPositionDirect(uint32_t x, uint32_t y, const _rgba_pixel* p);
  uint8_t GetColorByPosition(uint32_t x, uint32_t y, int32_t channel) const;
  void SetColorAtPosition(uint32_t x, uint32_t y, uint8_t value, int32_t channel);
  uint8_t GetColorByPositionDirect(uint32_t x, uint32_t y, int32_t channel) const;
  void SetColorAtPositionDirect(uint32_t x, uint32_t y, uint8_t value, int32_t channel);
  _rgba_pixel* RepeatSample(int32_t x, int32_t y) const;

  // ---- sampling, resizing, cutting ----
  void Bilinear(double x, double y, int32_t* red, int32_t* green, int32_t* blue) const;
  void ScaleTo(PixelAccessor* dst) const;
  void ScaleToDirect(PixelAccessor* dst) const;
  PixelAccessor* Cut(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  PixelAccessor* CutFast(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  PixelAccessor* CutDirect(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

  // ---- colour table and file ----
  void CreateStandardColorTable();
  void CreateGrayScaleColorTable();
  uint32_t FindClosestColor(_rgba_pixel p) const;
  void GetRowPixels(uint8_t* out, uint32_t row) const;
  void GetRowPixelsFor1(uint8_t* out, unsigned long length, uint32_t row) const;
  void GetRowPixelsFor4(uint8_t* out, unsigned long length, uint32_t row) const;
  void GetRowPixelsFor8(uint8_t* out, unsigned long length, uint32_t row) const;
  void GetRowPixelsFor24(uint8_t* out, unsigned long length, uint32_t row) const;
  void GetRowPixelsFor32(uint8_t* out, unsigned long length, uint32_t row) const;
  bool SaveBitmapFile(const std::string& path);
  static bool IsBigEndian();
  void SwapBmpHeaderEndianess();
  void SwapBmpInfoHeaderEndianess();

  // ---- mosaic colour and primitives ----
  _rgba_pixel* GetMosaicColor(int32_t x, int32_t y);
  _rgba_pixel* GetNormalMosaicColor(int32_t x, int32_t y);
  _rgba_pixel* GetImageMosaicColor(int32_t x, int32_t y);
  _rgba_pixel* GetEraserMosaicColor(int32_t x, int32_t y);
  _rgba_pixel* GetLineMosaicColor(int32_t x, int32_t y);
  _rgba_pixel* GetOilPaintMosaicColor(int32_t x, int32_t y);
  void DrawPoint(int32_t x, int32_t y);
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void DrawCircle8(int32_t cx, int32_t cy, int32_t a, int32_t b);
  void DrawCircle4(int32_t cx, int32_t cy, int32_t a, int32_t b);
  void DrawCircle(int32_t cx, int32_t cy);
  void DrawLineSpirit(int32_t cx, int32_t cy);
  void DrawLineUseCircle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void DrawCircleWhithAngle(int32_t cx, int32_t cy, int32_t angle);
  // sectors must point to five numbers. One outside 0 to 7 is skipped, so fewer than five octants
  // may be drawn.
  void DrawSector5(int32_t cx, int32_t cy, int32_t a, int32_t b, const int32_t* sectors);
  void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void CalcVertex(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* ox1, int32_t* oy1,
                  int32_t* ox2, int32_t* oy2) const;
  void DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void DrawFlatTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void DrawFlattenedTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
  void DrawCircle8WithColor(int32_t cx, int32_t cy, int32_t a, int32_t b, const _rgba_pixel& c);
  // Takes its radius as an argument and does not read m_nPenRadius, but it does overwrite m_bClip
  // like the pen's own circles.
  void DrawCircleWithColor(int32_t cx, int32_t cy, int32_t r, const _rgba_pixel& c);
  void DrawLineUseCircleWithColor(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                                  const _rgba_pixel& c);
  static uint32_t CalcLineLength(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  static float CalcLineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // ---- blends (first pixel changed; alpha kept) ----
  static void PixelHardLight(_rgba_pixel* p, const _rgba_pixel* q);
  static void DoHardLightBlend(_rgba_pixel* p, const _rgba_pixel* q, int32_t amount);
  static void PixelMix(_rgba_pixel* p, const _rgba_pixel* q, int32_t amount);
  static void PixelVividLight(_rgba_pixel* p, const _rgba_pixel* q);
  static void PixelOverlay(_rgba_pixel* p, const _rgba_pixel* q);
  static void PixelMixIOS(_rgba_pixel* p, const _rgba_pixel* q, int32_t alpha);

  // ---- channel pen ----
  bool SetAreaPenRadius(int32_t radius, int32_t hardness, int32_t strength);
  void CreateLineInk(uint32_t width, uint32_t height, int32_t edge, int32_t strength);
  void CreateCircleInk(int32_t radius, int32_t edge, int32_t strength);
  // Paints into the circle ink, not into this image, and does nothing while there is no circle
  // ink. cx must equal the ink's radius, because the distance from the rim is taken as cx minus
  // the distance from the centre.
  void DrawGradualCircle8(int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t edge, float peak);
  // Returns a new accessor that the caller must delete, or null when an ink is missing, length is
  // negative or no pixels could be had.
  PixelAccessor* ConstituteStroke(int32_t length);
  bool DrawLineInChannel(int32_t channel, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  bool DrawPointInChannel(int32_t channel, int32_t x, int32_t y);
  // Still owned by this object. The pointer dangles after the next CreateLineInk, and so after the
  // next successful SetAreaPenRadius.
  const PixelAccessor* LineInk() const { return m_pLineInk; }
  const PixelAccessor* CircleInk() const { return m_pCircleInk; }

  // ---- mosaic and brushes ----
  bool SetMosaicType(EMosaicType type, AccessorList* list);
  bool SetMosaicImage(const PixelAccessor* src);
  bool SetBrushThickness(uint32_t thickness);
  bool GetPastoseBrushFromCache(uint32_t angle, uint32_t length, PixelAccessor*& brush,
                                PixelAccessor*& mask);
  PixelAccessor* RandBrush();
  PixelAccessor* NextBrush();
  void RandomOffset(int32_t& x, int32_t& y, int32_t range);
  void OilPainting(PixelAccessor* brush, int32_t x, int32_t y);
  void PastosePainting(PixelAccessor* brush, PixelAccessor* mask, int32_t x, int32_t y);
  void DirectBrushPainting(int32_t x, int32_t y);
  bool DrawMosaicAtPoints(std::vector<MosaicPoint>& points);
  bool DrawMosaicStart();
  bool DrawMosaicStop();
  bool SyncMosaicResult();
  bool GetMosaicPreview(PixelAccessor* preview);
  PixelAccessor* GetMosaicDetailsRect(int32_t width, int32_t height, int32_t left, int32_t top,
                                      int32_t right, int32_t bottom);
  bool SaveMosaicImageToStepList(_mosaic_step_record& record);
  bool SetMaxMosaicStep(int32_t n);
  int32_t GetCurrentStepNum() const { return m_nCurrentStep; }
  _mosaic_step_record* BackwardMosaicStep();
  _mosaic_step_record* ForwardMosaicStep();
  bool IsMagicWand() const;
  size_t StepCount() const { return m_steps.size(); }
  // The index is not checked, so i must be below StepCount(). The reference is into a vector and
  // stops being valid when the list grows or is erased from.
  const _mosaic_step_record& StepAt(size_t i) const { return m_steps[i]; }
  const std::map<int32_t, PixelAccessor*>* BrushCache() const { return m_pBrushCache; }
  const PixelAccessor* OilPaintImage() const { return m_pOilPaintImage; }
  uint32_t PenRadius() const { return m_nPenRadius; }
  bool Clip() const { return m_bClip; }

  // ---- liquify and rotation ----
  void SetLiquifyType(_Liquify_Type type, int32_t radius, float strength);
  bool DrawLiquifyAtPoints(std::vector<MosaicPoint>& points);
  void DrawLiquify01(int32_t cx, int32_t cy, int32_t radius, float strength);
  void DrawLiquify02(int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius,
                     float strength);
  PixelAccessor* Rotating(const PixelAccessor* src, int32_t angle, int32_t flipX, int32_t flipY,
                          int32_t bilinear, uint8_t fill) const;
  PixelAccessor* Rotating3(float angle, int32_t flipX, int32_t flipY, int32_t bilinear,
                           uint8_t fill) const;
  // The result goes into dst, not into this object; DrawLineInChannel passes its own image as dst.
  // The angle is in whole degrees.
  void Rotating2(PixelAccessor* dst, const PixelAccessor* stroke, int32_t angle, int32_t cx,
                 int32_t cy, int32_t channel) const;
  static void CalcRotatedCoord(int32_t cx, int32_t cy, int32_t x, int32_t y, int32_t angle,
                               int32_t& outX, int32_t& outY);
  static void CalcLineMiddle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& mx,
                             int32_t& my);

 private:
  void MallocPixels();
  void TakeOverPixels(uint8_t* data);
  void FreePixels();
  void MallocColors();
  void FreeColors();
  static uint32_t nPow(uint32_t base, uint32_t exponent);
  void FreeTextures();
  void FreeBrushCache();
  // Decides for the coming dab whether pixels go through the checked or the direct calls. The
  // answer stays in m_bClip until the next call, so it must be made for the current centre and
  // radius before anything is plotted.
  void SetClip(int32_t cx, int32_t cy, int32_t rx, int32_t ry);
  void Plot(int32_t x, int32_t y, const _rgba_pixel* c);
  // The bodies of this and of IntegerLine stand in PixelAccessorDraw.cpp, so only code in that
  // file can instantiate them. To use them elsewhere, move the bodies here.
  template <typename Paint>
  void MidpointDisc(int32_t r, Paint paint);
  template <typename Visit>
  static void IntegerLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit visit);
  _rgba_pixel* TexturePixel(const PixelAccessor* tex, int32_t x, int32_t y) const;
  bool PrepareDab(const PixelAccessor* brush, int32_t& x, int32_t& y, _rgba_pixel& colour);
  template <typename Blend>
  void StampBrush(const PixelAccessor* brush, int32_t x, int32_t y, Blend blend);
  PixelAccessor* RotatingImpl(const PixelAccessor* src, float angle, int32_t flipX, int32_t flipY,
                              int32_t bilinear, uint8_t fill) const;

  uint32_t m_nRowLength = 0;
  uint32_t m_nPerPixelLength = 0;
  BmpFileHeader m_fileHeader{};
  BmpInfoHeader m_infoHeader{};
  // Table of row pointers; entry 0 is also the start of the pixel block that GetPixels hands out.
  uint8_t** m_pRows = nullptr;
  _rgba_pixel* m_pColors = nullptr;
  uint32_t m_nPenRadius = 1;
  EMosaicType m_eMosaicType = MOSAIC_NORMAL;
  _Liquify_Type m_eLiquifyType = LIQUIFY_PUSH;
  int32_t m_nLiquifyRadius = 1;
  float m_fLiquifyStrength = 0;
  PixelAccessor* m_pOilPaintImage = nullptr;
  // Source of colour for the normal, image, eraser and line types, each of which maps a position
  // to it in its own way. While it is null those types paint nothing.
  PixelAccessor* m_pMosaicTexture = nullptr;
  AccessorList* m_pTextures = nullptr;
  std::map<int32_t, PixelAccessor*>* m_pBrushCache = nullptr;
  uint32_t m_nMaxMosaicStep = 8;
  int32_t m_nCurrentStep = 0;
  std::vector<_mosaic_step_record> m_steps;
  // 16.16 fixed-point factors from image to texture position: 65536 is one to one, 32768 maps x
  // 100 to texel 50, and the initial 0 maps any position to texel 0.
  int32_t m_nScaleX = 0, m_nScaleY = 0;
  // Centre of the last full or sector dab, used to skip a repeat at the same spot. It starts at
  // (-1, -1), so a first dab at exactly that point would be skipped as well.
  int32_t m_nLastX = -1, m_nLastY = -1;
  // Starts true, so drawing before the first SetClip uses the checked calls.
  bool m_bClip = true;
  bool m_bOwnPixels = false;
  int32_t m_nBrushIndex = -1;
  // Both inks are grey maps around a neutral 127: a higher value raises the channel it is applied
  // to and a lower one reduces it.
  PixelAccessor* m_pLineInk = nullptr;
  PixelAccessor* m_pCircleInk = nullptr;
};

// Crossing of segments p1-p2 and p3-p4, or (-1, -1).
VIX_EXPORT MosaicPoint CalcLinesIntersection(const MosaicPoint& p1, const MosaicPoint& p2,
                                             const MosaicPoint& p3, const MosaicPoint& p4);
// p turned about centre by angle radians (y measured upward).
VIX_EXPORT void PointTransform(const MosaicPoint& p, const MosaicPoint& centre, float angle,
                               MosaicPoint& out);
VIX_EXPORT float ClampFloat(float value, float low, float high);

}  // namespace MKX
