/*
 * Resamples an interleaved 8-bit frame into planar floats. SamplePlanes does the work: it walks
 * the output pixels, maps each one back into the frame through the matrix, picks or blends frame
 * pixels, and writes normalised values one plane per channel. ImageProcess::convert checks the
 * tensor's shape, gathers the stored configuration and matrix into a frame and a spec, and passes
 * them on. It uses whatever matrix is stored at that moment, so setMatrix has to come before it
 * whenever the mapping changes.
 */
#include "app/face/lightface/nn/ImageProcess.h"

#include <algorithm>
#include <cmath>

namespace qvlf {
namespace nn {
namespace {

// Byte offsets of red, green and blue within a pixel.
bool channel_offsets(int format, int* r, int* g, int* b) {
  switch (format) {
    case RGBA:
    case RGB: *r = 0, *g = 1, *b = 2; return true;
    case BGR:
    case BGRA: *r = 2, *g = 1, *b = 0; return true;
    // All three offsets point at the single grey byte, so sampling needs no separate grey path.
    case GRAY: *r = *g = *b = 0; return true;
    default: return false;
  }
}

int dest_channels(int format) { return format == GRAY ? 1 : format == RGBA || format == BGRA ? 4 : 3; }

}  // namespace

int BytesPerPixel(int format) {
  switch (format) {
    case RGBA:
    case BGRA: return 4;
    case RGB:
    case BGR: return 3;
    case GRAY: return 1;
    default: return 0;
  }
}

bool SamplePlanes(const Tensor::Source& frame, const SampleSpec& spec, int width, int height, float* out) {
  const int bpp = BytesPerPixel(frame.format);
  int ro, go, bo;
  // The offsets are set only when channel_offsets succeeds, so nothing may use them before this
  // test. A stride longer than the row's pixels is accepted, which allows padded rows.
  if (!frame.data || bpp == 0 || !channel_offsets(frame.format, &ro, &go, &bo) || frame.width <= 0 ||
      frame.height <= 0 || frame.stride < frame.width * bpp || width <= 0 || height <= 0)
    return false;
  const int channels = dest_channels(spec.destFormat);
  if (channels == 4) return false;
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int fw = frame.width, fh = frame.height;
  const float* m = frame.matrix.values();

  // One pixel's red, green and blue, or black outside the frame.
  auto fetch = [&](int x, int y, float* rgb) {
    if (x < 0 || y < 0 || x >= fw || y >= fh) {
      if (spec.wrap == ZERO) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
      }
      // Under CLAMP_TO_EDGE a miss repeats the border pixel: in a frame 100 wide, x = 101 reads
      // column 99.
      x = std::clamp(x, 0, fw - 1);
      y = std::clamp(y, 0, fh - 1);
    }
    const uint8_t* p = frame.data + static_cast<size_t>(y) * static_cast<size_t>(frame.stride) +
                       static_cast<size_t>(x) * static_cast<size_t>(bpp);
    rgb[0] = p[ro];
    rgb[1] = p[go];
    rgb[2] = p[bo];
  };

  const int offsets[3] = {ro, go, bo};
  for (int y = 0; y < height; ++y) {
    // Only six matrix values are used, so the mapping is affine with no perspective divide. The
    // terms in y are constant along a row.
    const float row_x = m[1] * static_cast<float>(y), row_y = m[4] * static_cast<float>(y);
    for (int x = 0; x < width; ++x) {
      const float sx = m[0] * static_cast<float>(x) + row_x + m[2];
      const float sy = m[3] * static_cast<float>(x) + row_y + m[5];
      float rgb[3];
      // Non-finite coordinates take this path under either filter and become -1, just outside the
      // frame, because converting them to int is undefined. Finite ones round to the nearest
      // pixel: 2.5 becomes 3 and -0.6 becomes -1.
      if (spec.filter == NEAREST || !std::isfinite(sx) || !std::isfinite(sy)) {
        const float fx = std::isfinite(sx) ? std::floor(sx + 0.5f) : -1.f;
        const float fy = std::isfinite(sy) ? std::floor(sy + 0.5f) : -1.f;
        // Far-off coordinates stay far off without overflowing an int.
        fetch(static_cast<int>(std::clamp(fx, -2.f, static_cast<float>(fw) + 1)),
              static_cast<int>(std::clamp(fy, -2.f, static_cast<float>(fh) + 1)), rgb);
      } else {
        // These limits keep both neighbours of a far-off sample outside the frame: -2 gives
        // columns -2 and -1, so under ZERO the result is still fully black.
        const float cx = std::clamp(sx, -2.f, static_cast<float>(fw) + 1);
        const float cy = std::clamp(sy, -2.f, static_cast<float>(fh) + 1);
        const int x0 = static_cast<int>(std::floor(cx)), y0 = static_cast<int>(std::floor(cy));
        // The fractions weight the right and lower neighbours: sx = 2.25 gives x0 = 2, ax = 0.25
        // and bx = 0.75.
        const float ax = cx - static_cast<float>(x0), ay = cy - static_cast<float>(y0);
        const float bx = 1 - ax, by = 1 - ay;
        if (x0 >= 0 && y0 >= 0 && x0 + 1 < fw && y0 + 1 < fh) {
          // All four inside: read straight from the two rows.
          const uint8_t* a = frame.data + static_cast<size_t>(y0) * static_cast<size_t>(frame.stride) +
                             static_cast<size_t>(x0) * static_cast<size_t>(bpp);
          const uint8_t* b = a + frame.stride;
          for (int c = 0; c < 3; ++c) {
            const int o = offsets[c];
            rgb[c] = by * (bx * a[o] + ax * a[bpp + o]) + ay * (bx * b[o] + ax * b[bpp + o]);
          }
        } else {
          // Near the border each neighbour goes through fetch, so the wrap mode applies to each
          // separately. The first digit is the row, the second the column.
          float p00[3], p01[3], p10[3], p11[3];
          fetch(x0, y0, p00);
          fetch(x0 + 1, y0, p01);
          fetch(x0, y0 + 1, p10);
          fetch(x0 + 1, y0 + 1, p11);
          for (int c = 0; c < 3; ++c) rgb[c] = by * (bx * p00[c] + ax * p01[c]) + ay * (bx * p10[c] + ax * p11[c]);
        }
      }
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      if (channels == 1) {
        // A grey source is taken as it is. The colour weights add up to 1, so white stays at about
        // 255.
        const float v = frame.format == GRAY ? rgb[0] : 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
        out[at] = (v - spec.mean[0]) * spec.normal[0];
      } else {
        const bool bgr = spec.destFormat == BGR;
        for (int c = 0; c < 3; ++c) {
          // Mean and normal follow the output plane, not the colour: for BGR, mean[0] applies to
          // blue.
          const float v = rgb[bgr ? 2 - c : c];
          out[static_cast<size_t>(c) * plane + at] = (v - spec.mean[c]) * spec.normal[c];
        }
      }
    }
  }
  return true;
}

ImageProcess* ImageProcess::create(const Config& config, const Tensor*) { return new ImageProcess(config); }

ErrorCode ImageProcess::convert(const uint8_t* source, int iw, int ih, int stride, Tensor* dest) const {
  if (!dest || dest->dimensions() != 4 || dest->length(0) != 1) return INVALID_VALUE;
  if (dest->length(1) != dest_channels(config_.destFormat)) return INVALID_VALUE;
  Tensor::Source frame;
  frame.data = source;
  frame.width = iw;
  frame.height = ih;
  frame.stride = stride;
  frame.format = config_.sourceFormat;
  frame.matrix = matrix_;
  SampleSpec spec;
  spec.filter = config_.filterType;
  spec.wrap = config_.wrap;
  spec.destFormat = config_.destFormat;
  std::copy(config_.mean, config_.mean + 4, spec.mean);
  std::copy(config_.normal, config_.normal + 4, spec.normal);
  if (!SamplePlanes(frame, spec, dest->length(3), dest->length(2), dest->host<float>())) return INPUT_DATA_ERROR;
  // The frame carries the caller's pixel pointer, not a copy, and is recorded only after sampling
  // succeeds.
  dest->setSource(frame);
  return NO_ERROR;
}

}  // namespace nn
}  // namespace qvlf
