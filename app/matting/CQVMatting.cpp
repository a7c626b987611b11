#include "app/matting/CQVMatting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <fstream>
#include <limits>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/matting/ImageDrawing.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"

namespace {

// Below this many pixels a loop runs on the calling thread alone.
constexpr int64_t kParallelPixels = int64_t(1) << 16;
// Rows a thread draws of the photo at a time.
constexpr size_t kBandRows = 32;

// R, G, B of n RGBA pixels; threads share large runs only when called
// outside a parallel region.
void RgbOfRgba(const uint8_t* rgba, int64_t n, uint8_t* rgb) {
#pragma omp parallel for schedule(static) if (n >= kParallelPixels && !omp_in_parallel())
  for (int64_t i = 0; i < n; ++i) std::memcpy(rgb + i * 3, rgba + i * 4, 3);
}

}  // namespace

qvdm::ByteBuffer LoadModelBuffer(const std::string& path, int32_t& size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  // A size the engine's 32-bit field cannot carry, or none at all (a pipe,
  // a directory), gives nothing rather than a truncated model.
  if (length <= 0 || length > std::numeric_limits<int32_t>::max() || !in) return {};
  qvdm::ByteBuffer buffer(new (std::nothrow) uint8_t[size_t(length)]);
  if (!buffer) return {};
  in.read(reinterpret_cast<char*>(buffer.get()), length);
  if (!in || in.gcount() != length) return {};
  size = int32_t(length);
  return buffer;
}

std::string CQVMatting::modelPath() {
  auto main = NSBundle::mainBundle();
  auto bundle = NSBundle::bundleWithPath(main->bundlePath() + "/KVRModel.bundle");
  if (!bundle) return "";
  return bundle->pathForResource("person_segmentation_mbnnet_512x512_qvps_128", "fb");
}

qvdm::NetConfig CQVMatting::netConfig(qvdm::ByteBuffer model, int32_t size) {
  qvdm::NetConfig c;
  c.device = "CPU";
  c.model_size = size;
  c.model_data = std::move(model);
  c.mean = {0.485f, 0.456f, 0.406f};
  c.std = {0.229f, 0.224f, 0.225f};
  c.input_names = {"data"};
  c.output_names = {"prob"};
  c.input_shapes = {"1,3,512,512"};
  c.output_shapes = {"1,2,512,512"};
  c.input_formats = {"NCHW"};
  c.output_formats = {"NCHW"};
  return c;
}

qvdm::MattingOptions CQVMatting::mattingOptions() {
  qvdm::MattingOptions o;
  o.mode = "auto";
  o.max_matting_size = 1000;
  o.max_smooth_size = 1080;
  o.morphology_factor = 0.004f;
  o.smooth_factor = 0.006f;
  o.trimap_low = 0.4f;
  o.trimap_high = 0.9f;
  return o;
}

bool CQVMatting::initMattingSDK() {
  if (bEnginInitSuccess_) return true;
  const std::string path = modelPath();
  if (path.empty()) return false;
  int32_t size = 0;
  qvdm::ByteBuffer model = LoadModelBuffer(path, size);
  if (!model || size == 0) return false;
  qvdm::NetConfig net = netConfig(std::move(model), size);
  const qvdm::MattingOptions options = mattingOptions();
  engine_ = std::make_unique<qvdm::DeepMaskEngine>();
  const bool ok = engine_->Init(net, options, kThreads);
  if (ok) {
    bEnginInitSuccess_ = true;
  } else {
    engine_.reset();
    std::fputs("Failed to init DeepMasking.", stderr);
  }
  return ok;
}

std::shared_ptr<UIImage> CQVMatting::mattingPicture(const std::shared_ptr<UIImage>& image) {
  if (!image || !bEnginInitSuccess_ || !engine_) return nullptr;
  const CGSize size = image->size();
  const uint32_t w = size.width > 0 ? uint32_t(size.width) : 0;
  const uint32_t h = size.height > 0 ? uint32_t(size.height) : 0;
  uint8_t* rgb = convertImageToRgbArray(image);
  if (!rgb) return nullptr;
  qvdm::ByteBuffer alpha = engine_->Run(rgb, w, h);
  std::free(rgb);
  if (!alpha) return nullptr;
  return convertAlphaToImage(alpha.get(), int32_t(w), int32_t(h));
}

std::shared_ptr<UIImage> CQVMatting::convertAlphaToImage(const uint8_t* alpha, int32_t width, int32_t height) {
  if (!alpha || width <= 0 || height <= 0) return nullptr;
  const int64_t count = int64_t(width) * height;
  std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[size_t(count) * 4]);
  if (!rgba) return nullptr;
  uint8_t* out = rgba.get();
#pragma omp parallel for schedule(static) if (count >= kParallelPixels)
  for (int64_t i = 0; i < count; ++i) std::memset(out + i * 4, alpha[i], 4);
  return convertRgbaToImage(out, width, height);
}

bool CQVMatting::destroyMattingSDK() {
  engine_.reset();
  bEnginInitSuccess_ = false;
  return true;
}

uint8_t* CQVMatting::convertImageToRgbArray(const std::shared_ptr<UIImage>& image) {
  if (!image) return nullptr;
  const CGSize size = image->size();
  if (!(size.width >= 1 && size.height >= 1)) return nullptr;
  const size_t w = size_t(size.width), h = size_t(size.height);
  const CGImageRef& cg = image->CGImage();
  if (!cg || CGImageGetWidth(cg) != w || CGImageGetHeight(cg) != h) {
    // Drawn scaled: the whole picture in one go.
    uint8_t* rgba = MallocRGBAPixels(cg, w, h);
    if (!rgba) return nullptr;
    auto* rgb = static_cast<uint8_t*>(std::malloc(w * h * 3));
    if (rgb) RgbOfRgba(rgba, int64_t(w * h), rgb);
    std::free(rgba);
    return rgb;
  }
  if (w > std::numeric_limits<size_t>::max() / 4 / h) return nullptr;
  auto* rgb = static_cast<uint8_t*>(std::malloc(w * h * 3));
  if (!rgb) return nullptr;
  // Unscaled, the picture is drawn a band of rows at a time (a whole-pixel
  // shift draws the same bytes), each thread into a small buffer of its own,
  // instead of into one copy of the whole photo.
  const int64_t bands = int64_t((h + kBandRows - 1) / kBandRows);
  bool ok = true;
#pragma omp parallel if (int64_t(w * h) >= kParallelPixels) reduction(&& : ok)
  {
    // Short of memory a band or a drawing buffer cannot be had; nothing may
    // leave the parallel region (that ends the app), so the picture fails.
    std::vector<uint8_t> band;
    try {
      band.resize(w * kBandRows * 4);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
#pragma omp for schedule(static)
    for (int64_t b = 0; b < bands; ++b) {
      if (band.empty()) continue;
      const size_t y0 = size_t(b) * kBandRows, rows = std::min(kBandRows, h - y0);
      std::fill(band.begin(), band.begin() + std::ptrdiff_t(w * rows * 4), uint8_t(0));
      try {
        CGContextRef c = CGBitmapContextCreate(band.data(), w, rows, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                               kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
        if (!c) {
          ok = false;
          continue;
        }
        // Row y0 of the picture at the band's top row (the context is y up).
        CGContextDrawImage(c, CGRectMake(0, CGFloat(rows + y0) - CGFloat(h), CGFloat(w), CGFloat(h)), cg);
      } catch (const std::bad_alloc&) {
        ok = false;
        continue;
      }
      RgbOfRgba(band.data(), int64_t(w * rows), rgb + y0 * w * 3);
    }
  }
  if (!ok) {
    std::free(rgb);
    return nullptr;
  }
  return rgb;
}

std::shared_ptr<UIImage> CQVMatting::convertRgbaToImage(const uint8_t* rgba, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  return ImageFromRGBAPixels(rgba, size_t(width), size_t(height));
}
