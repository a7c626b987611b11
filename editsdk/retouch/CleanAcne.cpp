/*
 * Removes blemishes by marking pixels, either from a mask or inside a disc, and having them
 * synthesised from the rest of the image. InitFaceClean keeps one offset table for the latest size
 * and has to run before CleanAcneRun, which does not build it. Both run forms check their input
 * and pass a role function to synthesise, which builds the maps and point lists and calls
 * imageSynth on the caller's own buffer.
 */
#include "editsdk/retouch/CleanAcne.h"

#include <cstdio>
#include <cstring>

#include "editsdk/retouch/imageSynth.h"

namespace MKX {

namespace {

// A context pixel serves as neighbour and as source, and a target is filled. A hiddenContext pixel
// is marked but over the limit: it keeps its colour and counts as a known neighbour, yet is masked
// out as corpus.
enum class Role { context, target, hiddenContext };

// One synthesis over the caller's buffer; role(x, y) says what a pixel is.
// Returns the number of pixels that were marked.
template <typename RoleOf>
uint32_t synthesise(int32_t width, int32_t height, uint8_t* image, uint32_t targetRoom,
                    const s_array* offsets, RoleOf role) {
  const uint32_t W = uint32_t(width), H = uint32_t(height);
  SynthMap imageMap{W, H, 4, s_array_sized_new1(0, 0, 4, W * H)};
  // The map points at the caller's buffer, so synthesised colours land in the image without a copy
  // back.
  imageMap.storage->data = image;
  SynthMap corpus{}, hasValue{};
  new_pixmap(&corpus, W, H, 4);
  // The corpus is a snapshot, so its byte 3 can hold the selection without touching the image's
  // alpha, and colours filled in later do not change it.
  std::memcpy(corpus.storage->data, image, size_t(W) * H * 4);
  new_bytemap(&hasValue, W, H);
  s_array* corpusList = s_array_sized_new(0, 0, sizeof(SynthPoint), W * H);
  s_array* targets = s_array_sized_new(0, 0, sizeof(SynthPoint), targetRoom);
  uint32_t marked = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const SynthPoint p{x, y};
      uint8_t* c = pixmap_at(&corpus, x, y);
      // The role function is told how many targets were taken so far, which is how the mask form
      // applies its limit.
      const Role r = role(x, y, targets->len);
      if (r == Role::target) {
        c[3] = 0;
        ++marked;
        s_array_append_vals(targets, &p, 1);
        bytemap_at(&hasValue, x, y) = 0;
      } else {
        const bool hidden = r == Role::hiddenContext;
        marked += hidden;
        c[3] = hidden ? 0 : 255;
        s_array_append_vals(corpusList, &p, 1);
        bytemap_at(&hasValue, x, y) = 1;
      }
    }
  if (marked) {
    SynthParams params{0, 0, 1, 0.5, 0.117, 30, 200};
    int cancel = 0;
    // Other result codes leave the image as it was; the caller does not look.
    imageSynth(&imageMap, &corpus, SYNTH_RGB, &params, nullptr, nullptr, &cancel,
               const_cast<s_array*>(offsets), corpusList, &hasValue, targets);
  }
  s_array_free(targets, 0);
  s_array_free(corpusList, 0);
  free_map(&hasValue);
  free_map(&corpus);
  imageMap.storage->data = nullptr;  // the caller's buffer stays the caller's
  free_map(&imageMap);
  return marked;
}

// The cap of INT32_MAX / 4 pixels keeps the size in bytes at 4 per pixel within 32 bits, and lets
// the callers multiply width by height as int. The product is formed in 64 bits for the test
// itself.
bool validInput(int32_t width, int32_t height, const uint8_t* image) {
  if (image && width > 0 && height > 0 && int64_t(width) * height <= INT32_MAX / 4) return true;
  std::printf("acne input param is invalid.\n");
  return false;
}

}  // namespace

CleanAcne::~CleanAcne() { s_array_free(sortedOffsets, 1); }

void CleanAcne::InitFaceClean(int32_t width, int32_t height) {
  if (width == offsetsWidth && height == offsetsHeight && sortedOffsets) return;
  offsetsWidth = width;
  offsetsHeight = height;
  s_array_free(sortedOffsets, 1);
  // Cleared before the early return below; otherwise the destructor or the next call would free
  // the old table again.
  sortedOffsets = nullptr;
  // Sizes without offsets, or with a table past 256 MB (a face crop of some
  // 2900 x 2900), get none; a run then changes nothing.
  constexpr int64_t kMostOffsets = int64_t(1) << 25;
  if (width < 1 || height < 1 || (2 * int64_t(width) - 1) * (2 * int64_t(height) - 1) > kMostOffsets) return;
  sortedOffsets = getPrepareOffsets(uint32_t(width), uint32_t(height));
}

bool CleanAcne::CleanAcneRun(int32_t width, int32_t height, const uint8_t* mask, ACNE_INPUT_IMG_FORMAT,
                             uint8_t* image) {
  if (!mask) {
    std::printf("acne input param is invalid.\n");
    return false;
  }
  if (!validInput(width, height, image)) return false;
  // 4 % of the pixels, rounded down: 1000 x 1000 gives 4 * 10000 = 40000. Images under 25 pixels
  // get a limit of 0.
  const uint32_t limit = static_cast<uint32_t>(double(width * height) / 250000 * 100 * 100);
  const uint32_t marked = synthesise(width, height, image, limit, sortedOffsets,
                                     [&](int32_t x, int32_t y, uint32_t taken) {
                                       // The mask is read as one byte per pixel with no padding
                                       // between rows.
                                       if (!mask[size_t(y) * width + x]) return Role::context;
                                       // Pixels are visited row by row, so the marked pixels
                                       // beyond the limit are those furthest down the image.
                                       return taken < limit ? Role::target : Role::hiddenContext;
                                     });
  if (marked) return true;
  // With nothing marked, the colours stay as they are but the alpha of the whole image is set to
  // 255.
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) image[4 * i + 3] = 255;
  return false;
}

bool CleanAcne::CleanAcneRun(int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t radius,
                             ACNE_INPUT_IMG_FORMAT, uint8_t* image) {
  if (!validInput(width, height, image)) return false;
  // 64-bit squares: a large radius must not wrap.
  auto inside = [&](int32_t x, int32_t y) {
    const int64_t dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= int64_t(radius) * radius;
  };
  uint32_t count = 0;
  // Counting first gives the exact room for the target list and shows whether the disc meets the
  // image at all. If it does not, the image is left untouched, alpha included.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) count += inside(x, y);
  if (!count) return false;
  synthesise(width, height, image, count, sortedOffsets, [&](int32_t x, int32_t y, uint32_t) {
    return inside(x, y) ? Role::target : Role::context;
  });
  return true;
}

}  // namespace MKX
