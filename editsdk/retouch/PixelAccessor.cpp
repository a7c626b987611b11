/*
 * Holds an image as packed 4-byte RGBA pixels in one block, reached through a table of row
 * pointers, and writes it out as a BMP of 1 to 32 bits a pixel. The depth given at construction
 * shapes the headers, palette and file rows, while the pixels in memory stay at 4 bytes. The
 * constructor fills the headers first, since allocation and palette set-up take their sizes from
 * them, and a null row table marks an empty accessor. Methods named Direct leave bounds to the
 * caller. Saving converts one row at a time, bottom row first, to palette indices, 5-6-5 words or
 * BGR bytes.
 */
#include "editsdk/retouch/PixelAccessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>

namespace MKX {

namespace {

bool supportedDepth(uint32_t n) { return n == 1 || n == 4 || n == 8 || n == 16 || n == 24 || n == 32; }

// Swapping twice restores the value, so the same call converts a header to file order and back.
uint16_t swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Emits the low byte first by arithmetic, so the result is the same on hosts of either byte order
// and needs no swap.
void putLE16(std::ofstream& f, uint16_t v) {
  const char b[2] = {char(v & 0xFF), char(v >> 8)};
  f.write(b, 2);
}

void putLE32(std::ofstream& f, uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  f.write(b, 4);
}

}  // namespace

// With data given, the accessor works directly on that block, and ownsPixels decides whether it is
// freed later. With null data it allocates its own block and owns it whatever ownsPixels says.
// Construction does not report failure; an unsupported depth, an oversized image or a failed pixel
// allocation leaves the row table null.
PixelAccessor::PixelAccessor(uint32_t width, uint32_t height, uint32_t n, uint8_t* data,
                             bool ownsPixels)
    : m_bOwnPixels(ownsPixels) {
  if (!supportedDepth(n)) return;
  // Computed in 64 bits so that width times depth cannot wrap. BMP rows end on a 4-byte boundary:
  // 5 pixels at 24 bits need 15 bytes and take 16.
  const uint64_t rowBytes = (uint64_t(width) * n + 7) / 8;
  const uint64_t rowLength = (rowBytes + 3) / 4 * 4;
  if (rowLength * height > UINT32_MAX) return;  // a BMP cannot describe it
  m_nRowLength = uint32_t(rowLength);
  m_nPerPixelLength = n / 8;
  // Bytes between the headers and the pixels: four per palette entry up to 8 bits (1024 at 8
  // bits), or three 4-byte colour masks at 16 bits. SaveBitmapFile must write exactly this much,
  // or bfOffBits points to the wrong place.
  const uint32_t palette = n <= 8 ? 4 * nPow(2, n) : n == 16 ? 12 : 0;
  m_fileHeader.bfType = 0x4D42;
  m_fileHeader.bfOffBits = 14 + 40 + palette;
  m_infoHeader.biSize = 40;
  m_infoHeader.biWidth = int32_t(width);
  // A positive height declares the rows bottom-up, which is why SaveBitmapFile starts with the
  // last row.
  m_infoHeader.biHeight = int32_t(height);
  m_infoHeader.biPlanes = 1;
  m_infoHeader.biBitCount = uint16_t(n);
  // 3 is BI_BITFIELDS: the channel masks follow the header. Without it, readers take 16-bit pixels
  // as 5-5-5 rather than the 5-6-5 written here.
  m_infoHeader.biCompression = n == 16 ? 3 : 0;
  m_infoHeader.biSizeImage = m_nRowLength * height;
  // 3780 pixels per metre is about 96 DPI.
  m_infoHeader.biXPelsPerMeter = 3780;
  m_infoHeader.biYPelsPerMeter = 3780;
  m_fileHeader.bfSize = m_fileHeader.bfOffBits + m_infoHeader.biSizeImage;
  // Width and height must already be in the info header here, because both calls size the row
  // table from them.
  if (data)
    TakeOverPixels(data);
  else
    MallocPixels();
  if (!m_pRows) {
    // Out of memory: an empty accessor, as for an unsupported depth.
    m_fileHeader = {};
    m_infoHeader = {};
    m_nRowLength = m_nPerPixelLength = 0;
    return;
  }
  MallocColors();
}

PixelAccessor::~PixelAccessor() {
  FreePixels();
  FreeColors();
  FreeBrushCache();
  FreeTextures();
  delete m_pOilPaintImage;
  delete m_pLineInk;
  delete m_pCircleInk;
  for (auto& s : m_steps) delete[] s.pBuffer;
}

uint32_t PixelAccessor::nPow(uint32_t base, uint32_t exponent) {
  uint32_t r = 1;
  for (uint32_t i = 0; i < exponent; ++i) r *= base;
  return r;
}

// Allocates without throwing and keeps both arrays or neither, so a null m_pRows is the single
// sign of failure. The extra byte and the extra row entry keep both arrays non-empty, so
// m_pRows[0] exists even at height 0.
void PixelAccessor::MallocPixels() {
  const uint32_t w = GetWidth(), h = GetHeight();
  uint8_t* block = new (std::nothrow) uint8_t[size_t(w) * h * 4 + 1];
  uint8_t** rows = new (std::nothrow) uint8_t*[h + 1];
  if (!block || !rows) {
    delete[] block;
    delete[] rows;
    return;
  }
  // A block made here is always this accessor's to free.
  m_bOwnPixels = true;
  m_pRows = rows;
  for (uint32_t i = 0; i <= h; ++i) m_pRows[i] = block + size_t(i) * w * 4;
}

// Copies no pixels: the rows point into the caller's block, which must hold width * height * 4
// bytes without row padding. If it is not owned, it has to outlive this accessor.
void PixelAccessor::TakeOverPixels(uint8_t* data) {
  const uint32_t w = GetWidth(), h = GetHeight();
  m_pRows = new (std::nothrow) uint8_t*[h + 1];
  if (!m_pRows) return;
  for (uint32_t i = 0; i <= h; ++i) m_pRows[i] = data + size_t(i) * w * 4;
}

void PixelAccessor::FreePixels() {
  // The first row pointer is also the start of the block, so it must be read before the table
  // itself is deleted. An owned block that was passed in must therefore come from new uint8_t[].
  if (m_pRows && m_bOwnPixels) delete[] m_pRows[0];
  delete[] m_pRows;
  m_pRows = nullptr;
}

void PixelAccessor::MallocColors() {
  const uint32_t n = m_infoHeader.biBitCount;
  // Deeper images have no palette, so m_pColors stays null and the palette methods return early.
  if (n != 1 && n != 4 && n != 8) return;
  m_infoHeader.biClrUsed = nPow(2, n);
  m_pColors = new _rgba_pixel[m_infoHeader.biClrUsed]();
  CreateStandardColorTable();
}

void PixelAccessor::FreeColors() {
  delete[] m_pColors;
  m_pColors = nullptr;
}

void PixelAccessor::CreateStandardColorTable() {
  if (!m_pColors) return;
  auto set = [this](uint32_t i, int r, int g, int b) { m_pColors[i] = {uint8_t(r), uint8_t(g), uint8_t(b), 0}; };
  auto bit = [](uint32_t i, int k) { return int((i >> k) & 1); };
  switch (m_infoHeader.biBitCount) {
    case 1:
      set(0, 0, 0, 0);
      set(1, 255, 255, 255);
      break;
    case 4:
      // Bits 0, 1 and 2 of the index switch red, green and blue: half intensity for 0 to 7, full
      // for 8 to 15. Entry 9 is (255, 0, 0); entry 8 would repeat black and is replaced by light
      // grey below.
      for (uint32_t i = 0; i < 8; ++i) set(i, 128 * bit(i, 0), 128 * bit(i, 1), 128 * bit(i, 2));
      for (uint32_t i = 8; i < 16; ++i) set(i, 255 * bit(i, 0), 255 * bit(i, 1), 255 * bit(i, 2));
      set(8, 192, 192, 192);
      break;
    case 8:
      // Fills the whole table with a colour cube of 8 reds, 8 greens and 4 blues; index 100 gives
      // (128, 128, 64). The lines after it overwrite 0 to 9 and 246 to 255 with the Windows system
      // colours, so they must run later.
      for (uint32_t i = 0; i < 256; ++i) set(i, 32 * (i % 8), 32 * ((i / 8) % 8), 64 * (i / 64));
      for (uint32_t i = 0; i < 8; ++i) set(i, 128 * bit(i, 0), 128 * bit(i, 1), 128 * bit(i, 2));
      set(7, 192, 192, 192);
      set(8, 192, 220, 192);
      set(9, 166, 202, 240);
      set(246, 255, 251, 240);
      set(247, 160, 160, 164);
      set(248, 128, 128, 128);
      set(249, 255, 0, 0);
      set(250, 0, 255, 0);
      set(251, 255, 255, 0);
      set(252, 0, 0, 255);
      set(253, 255, 0, 255);
      set(254, 0, 255, 255);
      set(255, 255, 255, 255);
      break;
    default:
      break;
  }
}

void PixelAccessor::CreateGrayScaleColorTable() {
  if (!m_pColors) return;
  // Spreads the entries evenly from black to white: the step is 17 for 16 entries, so the last is
  // 15 * 17 = 255, and 1 for 256 entries.
  const uint32_t step = m_infoHeader.biBitCount == 1 ? 255 : 255 / (m_infoHeader.biClrUsed - 1);
  for (uint32_t i = 0; i < m_infoHeader.biClrUsed; ++i) {
    const uint8_t v = uint8_t((i * step) % 256);
    m_pColors[i] = {v, v, v, 0};
  }
}

// Linear search by squared RGB distance, ignoring alpha. The largest possible distance is 3 * 255
// * 255 = 195075, below the starting value, so the first entry is always accepted. Ties keep the
// lower index, and an exact match ends the search.
uint32_t PixelAccessor::FindClosestColor(_rgba_pixel p) const {
  uint32_t best = 999999, index = 0;
  for (uint32_t i = 0; i < m_infoHeader.biClrUsed && best != 0; ++i) {
    const int dr = p.r - m_pColors[i].r, dg = p.g - m_pColors[i].g, db = p.b - m_pColors[i].b;
    const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
    if (d < best) best = d, index = i;
  }
  return index;
}

bool PixelAccessor::UpdatePixelsFromRGBA(const uint8_t* src, uint32_t width, uint32_t height) {
  // The sizes must match exactly, because the copy below treats the block as one run and does not
  // rescale.
  if (!src || !m_pRows || width != GetWidth() || height != GetHeight()) return false;
  // Memory holds 4 bytes a pixel whatever depth the file is written at.
  std::memcpy(m_pRows[0], src, size_t(width) * height * 4);
  return true;
}

void PixelAccessor::SetDPI(uint32_t x, uint32_t y) {
  // Converts dots per inch to pixels per metre and drops the fraction, so 96 gives 3779, one less
  // than the constructor's default.
  m_infoHeader.biXPelsPerMeter = uint32_t(x * 39.37007874015748);
  m_infoHeader.biYPelsPerMeter = uint32_t(y * 39.37007874015748);
}

void PixelAccessor::ExchangeRB() {
  for (uint32_t y = 0; y < GetHeight(); ++y)
    for (uint32_t x = 0; x < GetWidth(); ++x) {
      _rgba_pixel* p = GetPixelByPositionDirect(x, y);
      std::swap(p->r, p->b);
    }
}

// ---- pixel access -------------------------------------------------------------

_rgba_pixel* PixelAccessor::GetPixelByPositionDirect(uint32_t x, uint32_t y) const {
  return reinterpret_cast<_rgba_pixel*>(m_pRows[y]) + x;
}

// Null means outside the image or an empty accessor. Otherwise the pointer leads into the live
// pixels, so writing through it changes the image.
_rgba_pixel* PixelAccessor::GetPixelByPosition(uint32_t x, uint32_t y) const {
  if (!m_pRows || x >= GetWidth() || y >= GetHeight()) return nullptr;
  return GetPixelByPositionDirect(x, y);
}

void PixelAccessor::SetPixelAtPositionDirect(uint32_t x, uint32_t y, const _rgba_pixel* p) {
  *GetPixelByPositionDirect(x, y) = *p;
}

void PixelAccessor::SetPixelAtPosition(uint32_t x, uint32_t y, const _rgba_pixel* p) {
  if (!p || !m_pRows || x >= GetWidth() || y >= GetHeight()) return;
  SetPixelAtPositionDirect(x, y, p);
}

uint8_t PixelAccessor::GetColorByPositionDirect(uint32_t x, uint32_t y, int32_t channel) const {
  return m_pRows[y][size_t(x) * 4 + channel];
}

// Returns 0 for a bad position or channel, which a caller cannot tell from a stored 0. Channel is
// the byte offset within the pixel, 0 to 3.
uint8_t PixelAccessor::GetColorByPosition(uint32_t x, uint32_t y, int32_t channel) const {
  if (!m_pRows || x >= GetWidth() || y >= GetHeight() || channel < 0 || channel > 3) return 0;
  return GetColorByPositionDirect(x, y, channel);
}

void PixelAccessor::SetColorAtPositionDirect(uint32_t x, uint32_t y, uint8_t value, int32_t channel) {
  m_pRows[y][size_t(x) * 4 + channel] = value;
}

void PixelAccessor::SetColorAtPosition(uint32_t x, uint32_t y, uint8_t value, int32_t channel) {
  if (!m_pRows || x >= GetWidth() || y >= GetHeight() || channel < 0 || channel > 3) return;
  SetColorAtPositionDirect(x, y, value, channel);
}

// Repeats the border outwards: in an image 4 wide, x = -3 reads column 0 and x = 9 reads column 3.
// Returns null only when there are no pixels.
_rgba_pixel* PixelAccessor::RepeatSample(int32_t x, int32_t y) const {
  if (!m_pRows || GetWidth() == 0 || GetHeight() == 0) return nullptr;
  x = std::clamp(x, 0, int32_t(GetWidth()) - 1);
  y = std::clamp(y, 0, int32_t(GetHeight()) - 1);
  return GetPixelByPositionDirect(uint32_t(x), uint32_t(y));
}

// ---- sampling, resizing, cutting ------------------------------------------------

void PixelAccessor::Bilinear(double x, double y, int32_t* red, int32_t* green, int32_t* blue) const {
  // The cast truncates towards zero, so x = -0.5 gives x0 = 0 and fx = -0.5. With 10 and 200 in
  // the first two columns that mixes to 15 - 100 = -85, which the clamp turns into 0.
  const int32_t x0 = int32_t(x), y0 = int32_t(y);
  const _rgba_pixel* p00 = RepeatSample(x0, y0);
  // On an empty image the three outputs keep their previous values.
  if (!p00) return;
  const _rgba_pixel* p10 = RepeatSample(x0 + 1, y0);
  const _rgba_pixel* p01 = RepeatSample(x0, y0 + 1);
  const _rgba_pixel* p11 = RepeatSample(x0 + 1, y0 + 1);
  const double fx = x - x0, fy = y - y0;
  const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
  // Between -1 and 0 the weights leave 0 .. 1; such samples are clamped too.
  auto mix = [&](uint8_t _rgba_pixel::*c) {
    const int v = int(p00->*c * w00 + p10->*c * w10 + p01->*c * w01 + p11->*c * w11);
    return std::clamp(v, 0, 255);
  };
  *red = mix(&_rgba_pixel::r);
  *green = mix(&_rgba_pixel::g);
  *blue = mix(&_rgba_pixel::b);
}

// Nearest-neighbour scaling to the size dst already has, without averaging: from 8 to 4 columns,
// target column 3 reads source column 6. A null source pixel is ignored by SetPixelAtPosition.
void PixelAccessor::ScaleTo(PixelAccessor* dst) const {
  if (!dst) return;
  const double fx = double(GetWidth()) / dst->GetWidth(), fy = double(GetHeight()) / dst->GetHeight();
  for (uint32_t j = 0; j < dst->GetHeight(); ++j)
    for (uint32_t i = 0; i < dst->GetWidth(); ++i)
      dst->SetPixelAtPosition(i, j, GetPixelByPosition(uint32_t(fx * i), uint32_t(fy * j)));
}

void PixelAccessor::ScaleToDirect(PixelAccessor* dst) const {
  // Unguarded reads need a pixel to read; an empty source leaves dst as ScaleTo does.
  if (!dst || !m_pRows || !GetWidth() || !GetHeight()) return;
  const double fx = double(GetWidth()) / dst->GetWidth(), fy = double(GetHeight()) / dst->GetHeight();
  for (uint32_t j = 0; j < dst->GetHeight(); ++j)
    for (uint32_t i = 0; i < dst->GetWidth(); ++i)
      dst->SetPixelAtPositionDirect(i, j, GetPixelByPositionDirect(uint32_t(fx * i), uint32_t(fy * j)));
}

// The rectangle excludes right and bottom and may reach past the image, where RepeatSample fills
// in border pixels. The result is a new 32-bit accessor that the caller must delete, or null for
// an empty rectangle or failed allocation.
PixelAccessor* PixelAccessor::Cut(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  if (right - left <= 0 || bottom - top <= 0 || !m_pRows) return nullptr;
  auto* out = new PixelAccessor(uint32_t(right - left), uint32_t(bottom - top), 32, nullptr, true);
  if (!out->GetPixels()) {
    delete out;
    return nullptr;
  }
  for (int32_t j = 0; j < bottom - top; ++j)
    for (int32_t i = 0; i < right - left; ++i)
      out->SetPixelAtPositionDirect(uint32_t(i), uint32_t(j), RepeatSample(left + i, top + j));
  return out;
}

PixelAccessor* PixelAccessor::CutFast(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  // A negative corner would read before the block; it is refused like a far one.
  if (right - left <= 0 || bottom - top <= 0 || left < 0 || top < 0 ||
      uint32_t(right) > GetWidth() || uint32_t(bottom) > GetHeight() || !m_pRows)
    return nullptr;
  auto* out = new PixelAccessor(uint32_t(right - left), uint32_t(bottom - top), 32, nullptr, true);
  if (!out->GetPixels()) {
    delete out;
    return nullptr;
  }
  for (int32_t j = 0; j < bottom - top; ++j)
    std::memcpy(out->GetPixels() + size_t(j) * out->GetRowLength(),
                m_pRows[0] + size_t(top + j) * m_nRowLength + size_t(left) * 4, size_t(right - left) * 4);
  return out;
}

// Goes through the row table pixel by pixel, so the source's file depth plays no part. The caller
// owns the returned 32-bit image.
PixelAccessor* PixelAccessor::CutDirect(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  // The unguarded copy is kept, but only for rectangles inside the image.
  if (right - left < 1 || bottom - top < 1 || left < 0 || top < 0 || uint32_t(right) > GetWidth() ||
      uint32_t(bottom) > GetHeight() || !m_pRows)
    return nullptr;
  auto* out = new PixelAccessor(uint32_t(right - left), uint32_t(bottom - top), 32, nullptr, true);
  if (!out->GetPixels()) {
    delete out;
    return nullptr;
  }
  for (int32_t j = 0; j < bottom - top; ++j)
    for (int32_t i = 0; i < right - left; ++i)
      out->SetPixelAtPositionDirect(uint32_t(i), uint32_t(j),
                                    GetPixelByPositionDirect(uint32_t(left + i), uint32_t(top + j)));
  return out;
}

// ---- file -------------------------------------------------------------------------

void PixelAccessor::GetRowPixels(uint8_t* out, uint32_t row) const {
  switch (m_infoHeader.biBitCount) {
    case 1: GetRowPixelsFor1(out, m_nRowLength, row); break;
    case 4: GetRowPixelsFor4(out, m_nRowLength, row); break;
    case 8: GetRowPixelsFor8(out, m_nRowLength, row); break;
    case 24: GetRowPixelsFor24(out, m_nRowLength, row); break;
    case 32: GetRowPixelsFor32(out, m_nRowLength, row); break;
    // 16 bits has no case here and leaves out untouched; SaveBitmapFile packs that depth itself.
    default: break;
  }
}

void PixelAccessor::GetRowPixelsFor32(uint8_t* out, unsigned long length, uint32_t row) const {
  const uint32_t w = GetWidth();
  if (length < 4ul * w || row >= GetHeight()) return;
  // Clearing the full length first makes the padding zero. BMP stores blue first, hence the
  // reordering below.
  std::memset(out, 0, length);
  for (uint32_t x = 0; x < w; ++x) {
    const _rgba_pixel* p = GetPixelByPositionDirect(x, row);
    out[4 * x] = p->b, out[4 * x + 1] = p->g, out[4 * x + 2] = p->r, out[4 * x + 3] = p->a;
  }
}

void PixelAccessor::GetRowPixelsFor24(uint8_t* out, unsigned long length, uint32_t row) const {
  const uint32_t w = GetWidth();
  if (length < 3ul * w || row >= GetHeight()) return;
  std::memset(out, 0, length);
  for (uint32_t x = 0; x < w; ++x) {
    const _rgba_pixel* p = GetPixelByPositionDirect(x, row);
    out[3 * x] = p->b, out[3 * x + 1] = p->g, out[3 * x + 2] = p->r;
  }
}

void PixelAccessor::GetRowPixelsFor8(uint8_t* out, unsigned long length, uint32_t row) const {
  const uint32_t w = GetWidth();
  if (length < w || row >= GetHeight() || !m_pColors) return;
  std::memset(out, 0, length);
  for (uint32_t x = 0; x < w; ++x) out[x] = uint8_t(FindClosestColor(*GetPixelByPositionDirect(x, row)));
}

void PixelAccessor::GetRowPixelsFor4(uint8_t* out, unsigned long length, uint32_t row) const {
  const uint32_t w = GetWidth();
  if (length < (w + 1ul) / 2 || row >= GetHeight() || !m_pColors) return;
  std::memset(out, 0, length);
  for (uint32_t x = 0; x < w; ++x) {
    const uint32_t idx = FindClosestColor(*GetPixelByPositionDirect(x, row));
    // The left pixel of each pair takes the high half of the byte: indices 3 and 10 give 3 * 16 +
    // 10 = 58. The clearing above matters because this ORs into the byte; an odd width leaves the
    // last low half zero.
    out[x / 2] = uint8_t(out[x / 2] | (x % 2 == 0 ? idx * 16 : idx));
  }
}

void PixelAccessor::GetRowPixelsFor1(uint8_t* out, unsigned long length, uint32_t row) const {
  const uint32_t w = GetWidth();
  if (length < (w + 7ul) / 8 || row >= GetHeight() || !m_pColors) return;
  std::memset(out, 0, length);
  // The leftmost pixel is the highest bit, so x = 10 sets 32 in byte 1. With two palette entries,
  // a non-zero index can only be entry 1.
  for (uint32_t x = 0; x < w; ++x)
    if (FindClosestColor(*GetPixelByPositionDirect(x, row)))
      out[x / 8] = uint8_t(out[x / 8] | (128 >> (x % 8)));
}

bool PixelAccessor::IsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

void PixelAccessor::SwapBmpHeaderEndianess() {
  m_fileHeader.bfType = swap16(m_fileHeader.bfType);
  m_fileHeader.bfSize = swap32(m_fileHeader.bfSize);
  m_fileHeader.bfReserved1 = swap16(m_fileHeader.bfReserved1);
  m_fileHeader.bfReserved2 = swap16(m_fileHeader.bfReserved2);
  m_fileHeader.bfOffBits = swap32(m_fileHeader.bfOffBits);
}

void PixelAccessor::SwapBmpInfoHeaderEndianess() {
  BmpInfoHeader& h = m_infoHeader;
  h.biSize = swap32(h.biSize);
  h.biWidth = int32_t(swap32(uint32_t(h.biWidth)));
  h.biHeight = int32_t(swap32(uint32_t(h.biHeight)));
  h.biPlanes = swap16(h.biPlanes);
  h.biBitCount = swap16(h.biBitCount);
  h.biCompression = swap32(h.biCompression);
  h.biSizeImage = swap32(h.biSizeImage);
  h.biXPelsPerMeter = swap32(h.biXPelsPerMeter);
  h.biYPelsPerMeter = swap32(h.biYPelsPerMeter);
  h.biClrUsed = swap32(h.biClrUsed);
  h.biClrImportant = swap32(h.biClrImportant);
}

// Writes file header, info header, palette or masks, then pixels. The file is truncated on
// opening, so a failed save does not preserve earlier contents.
bool PixelAccessor::SaveBitmapFile(const std::string& path) {
  if (!supportedDepth(m_infoHeader.biBitCount) || !m_pRows) return false;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  const bool big = IsBigEndian();
  if (big) {
    SwapBmpHeaderEndianess();
    SwapBmpInfoHeaderEndianess();
  }
  // The structs go out as raw memory, so they must be exactly 14 and 40 bytes, without padding, to
  // agree with bfOffBits.
  f.write(reinterpret_cast<const char*>(&m_fileHeader), sizeof m_fileHeader);
  f.write(reinterpret_cast<const char*>(&m_infoHeader), sizeof m_infoHeader);
  // The swap has to be undone before anything below reads depth, size or palette count from the
  // headers.
  if (big) {
    SwapBmpHeaderEndianess();
    SwapBmpInfoHeaderEndianess();
  }
  const uint32_t n = m_infoHeader.biBitCount, w = GetWidth(), h = GetHeight();
  if (m_pColors)
    for (uint32_t i = 0; i < m_infoHeader.biClrUsed; ++i) {
      // Palette entries are stored blue, green, red, zero; written as single bytes, they need no
      // swap on big-endian hosts.
      const char e[4] = {char(m_pColors[i].b), char(m_pColors[i].g), char(m_pColors[i].r), 0};
      f.write(e, 4);
    }
  if (n == 16) {
    // Masks for red, green and blue, matching the 5-6-5 packing below.
    putLE32(f, 0xF800);
    putLE32(f, 0x07E0);
    putLE32(f, 0x001F);
  }
  std::vector<uint8_t> buf(m_nRowLength);
  // The decrement inside the test visits h - 1 down to 0 and stops without the unsigned counter
  // wrapping into the loop, also when h is 0.
  for (uint32_t row = h; row-- > 0;) {
    if (n == 16) {
      for (uint32_t x = 0; x < w; ++x) {
        const _rgba_pixel* p = GetPixelByPositionDirect(x, row);
        // Keeps the top 5, 6 and 5 bits: (255, 128, 0) becomes 31 * 2048 + 32 * 32 = 64512.
        putLE16(f, uint16_t((p->r / 8) * 2048 + (p->g / 4) * 32 + p->b / 8));
      }
      // Pads to the 4-byte boundary: 5 pixels take 10 bytes and get 2 more. The outer remainder
      // prevents 4 needless bytes when the row already fits.
      for (uint32_t k = 0; k < (4 - (2 * w) % 4) % 4; ++k) f.put(0);
    } else {
      GetRowPixels(buf.data(), row);
      f.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(buf.size()));
    }
  }
  // The last bytes reach the disk only as the file closes.
  f.close();
  // Stream errors are sticky, so this one test also covers every earlier write.
  return !f.fail();
}

}  // namespace MKX
