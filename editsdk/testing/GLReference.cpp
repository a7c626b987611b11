/*
 * Computes in plain CPU code the images that GL rendering should give, then judges real output
 * against them. 8-bit pixels become float images, passes write into those by calling a
 * caller-supplied fragment function that usually samples other images, and the result returns to 8
 * bits for comparison. Sampling, rasterizing and copying share one convention: pixel x has its
 * centre at x + 0.5, and row 0 is the low end of both v and clip-space y. The edge mask filled by
 * the mesh pass has the row-major layout the image comparison expects for its exclusions. Golden
 * files take a separate path through OpenCV, whose channel order is swapped on load and save.
 */
#include "editsdk/testing/GLReference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kalmora::mutest {

FImage FImage::fromRGBA(const RGBAImage& image) {
  FImage out(image.width, image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      out.at(x, y) = glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
    }
  return out;
}

RGBAImage FImage::toRGBA() const {
  RGBAImage out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const glm::vec4 c = glm::clamp(at(x, y), 0.0f, 1.0f);
      uint8_t* p = out.at(x, y);
      // Rounds to nearest rather than truncating: 0.5 becomes 127.5 and is stored as 128. The
      // clamp before it keeps the value within what a byte holds.
      for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(std::lround(c[k] * 255.0f));
    }
  return out;
}

glm::vec4 texelClamped(const FImage& image, int x, int y) {
  // The image needs at least one texel each way, since std::clamp requires its upper bound not to
  // be below the lower.
  x = std::clamp(x, 0, image.width - 1);
  y = std::clamp(y, 0, image.height - 1);
  return image.at(x, y);
}

glm::vec4 sampleLinear(const FImage& image, glm::vec2 uv) {
  // Texel i has its centre at (i + 0.5) / width, so the half is taken off to make whole numbers
  // fall on centres. With width 4, uv.x = 0.5 gives fx = 1.5, an even mix of texels 1 and 2.
  const float fx = uv.x * image.width - 0.5f;
  const float fy = uv.y * image.height - 0.5f;
  // floor, not a cast: at uv.x = 0, fx is -0.5 and must give index -1, which texelClamped turns
  // into texel 0. A cast would round towards zero.
  const float x0 = std::floor(fx), y0 = std::floor(fy);
  const float ax = fx - x0, ay = fy - y0;
  const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  const glm::vec4 top = glm::mix(texelClamped(image, ix, iy), texelClamped(image, ix + 1, iy), ax);
  const glm::vec4 bottom = glm::mix(texelClamped(image, ix, iy + 1), texelClamped(image, ix + 1, iy + 1), ax);
  return glm::mix(top, bottom, ay);
}

glm::vec4 sampleNearest(const FImage& image, glm::vec2 uv) {
  // uv.x = 1 gives index width, one past the end; the clamp brings it back to the last texel.
  return texelClamped(image, static_cast<int>(std::floor(uv.x * image.width)),
                      static_cast<int>(std::floor(uv.y * image.height)));
}

FImage fullScreenPass(int W, int H, const std::function<glm::vec4(glm::vec2)>& fragment) {
  FImage out(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out.at(x, y) = fragment(glm::vec2((x + 0.5f) / W, (y + 0.5f) / H));
  return out;
}

std::vector<MeshVertex> meshVertices(const float* data, size_t count, int floatsPerVertex) {
  std::vector<MeshVertex> out(count);
  for (size_t i = 0; i < count; ++i) {
    const float* v = data + i * floatsPerVertex;
    out[i].position = glm::vec3(v[0], v[1], v[2]);
    out[i].tex0 = glm::vec2(v[3], v[4]);
    // Five-float vertices get a zero tex1, so meshPass can interpolate both sets without knowing
    // the format.
    out[i].tex1 = floatsPerVertex >= 7 ? glm::vec2(v[5], v[6]) : glm::vec2(0);
  }
  return out;
}

namespace {
float segmentDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  // Projects p on the line and clamps to the segment, so beyond an end the distance is to that end
  // point. When a and b coincide, t = 0 avoids dividing by zero.
  const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + ab * t));
}
}  // namespace

void meshPass(FImage& target, const std::vector<MeshVertex>& vertices, const std::vector<uint16_t>& indices,
              const std::function<glm::vec4(const Varyings&)>& fragment, std::vector<uint8_t>* edge, float band) {
  const int W = target.width, H = target.height;
  // Drops whatever the caller's mask held and sizes it to the target.
  if (edge) edge->assign(static_cast<size_t>(W) * H, 0);
  // Maps clip -1..1 to 0..W and 0..H without flipping y. z is ignored and there is no divide by w.
  auto window = [&](const MeshVertex& v) {
    return glm::vec2((v.position.x + 1) * 0.5f * W, (v.position.y + 1) * 0.5f * H);
  };
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const MeshVertex& A = vertices[indices[t]];
    const MeshVertex& B = vertices[indices[t + 1]];
    const MeshVertex& C = vertices[indices[t + 2]];
    const glm::vec2 a = window(A), b = window(B), c = window(C);
    // Twice the signed area; its sign follows the winding. Dividing the weights by it makes them
    // positive inside for either winding, so no triangle is culled.
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    // The box is widened by band and a pixel so that edge pixels outside the triangle are visited
    // too, then cut to the target.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}) - band - 1)));
    const int x1 = std::min(W - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}) + band + 1)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}) - band - 1)));
    const int y1 = std::min(H - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}) + band + 1)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const glm::vec2 p(x + 0.5f, y + 0.5f);
        // Comes before the area and coverage tests, so the mask also marks pixels outside the
        // triangle and around zero-area ones.
        if (edge && (segmentDistance(p, a, b) < band || segmentDistance(p, b, c) < band ||
                     segmentDistance(p, c, a) < band))
          (*edge)[static_cast<size_t>(y) * W + x] = 1;
        if (area == 0) continue;
        // For a = (0,0), b = (4,0), c = (0,4) and p = (1.5,0.5), area is 16 and the weights are
        // 0.5, 0.375 and 0.125.
        const float w0 = ((b.x - p.x) * (c.y - p.y) - (c.x - p.x) * (b.y - p.y)) / area;
        const float w1 = ((c.x - p.x) * (a.y - p.y) - (a.x - p.x) * (c.y - p.y)) / area;
        const float w2 = 1 - w0 - w1;
        // A centre exactly on an edge has a zero weight and counts as covered, so on a shared edge
        // the later triangle wins.
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        Varyings v{A.tex0 * w0 + B.tex0 * w1 + C.tex0 * w2, A.tex1 * w0 + B.tex1 * w1 + C.tex1 * w2};
        target.at(x, y) = fragment(v);
      }
    }
  }
}

cv::Rect_<int> meshCopyRect(const std::vector<MeshVertex>& vertices, int W, int H) {
  float minX = 10000, minY = 10000, maxX = 0, maxY = 0;
  for (const MeshVertex& v : vertices) {
    minX = std::min(minX, v.tex0.x * W);
    maxX = std::max(maxX, v.tex0.x * W);
    minY = std::min(minY, v.tex0.y * H);
    maxY = std::max(maxY, v.tex0.y * H);
  }
  // The box rounded outwards, enlarged by 20 % about its centre, and never
  // smaller than the box with one pixel around it.
  const int x0 = static_cast<int>(std::floor(minX)), y0 = static_cast<int>(std::floor(minY));
  const int x1 = static_cast<int>(std::ceil(maxX)), y1 = static_cast<int>(std::ceil(maxY));
  const int w = x1 - x0, h = y1 - y0;
  // The union below matters for small boxes, where truncation eats the enlargement. For 10..14, w
  // is 4, cx 12 and sw 4.8, so scaled spans 9..13 and misses the right side; joined with 9..15 it
  // covers the box. The result may reach outside the image; roiCopy clips it.
  const int cx = static_cast<int>(x0 + w / 2.0), cy = static_cast<int>(y0 + h / 2.0);
  const float sw = static_cast<float>(w * 1.2), sh = static_cast<float>(h * 1.2);
  const cv::Rect_<int> scaled(static_cast<int>(cx - sw / 2), static_cast<int>(cy - sh / 2), static_cast<int>(sw),
                              static_cast<int>(sh));
  return scaled | cv::Rect_<int>(x0 - 1, y0 - 1, w + 2, h + 2);
}

void roiCopy(const FImage& src, FImage& dst, const cv::Rect_<int>& rect) {
  for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, dst.height); ++y)
    for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, dst.width); ++x)
      dst.at(x, y) = sampleLinear(src, glm::vec2((x + 0.5f) / dst.width, (y + 0.5f) / dst.height));
}

::testing::AssertionResult nearImage(const RGBAImage& actual, const RGBAImage& expected, int maxChannelDiff,
                                     const std::vector<uint8_t>* exclude) {
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << "sizes differ: " << actual.width << "x" << actual.height << " vs "
                                         << expected.width << "x" << expected.height;
  int worst = 0, wx = -1, wy = -1;
  size_t over = 0, compared = 0;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      // Excluded pixels are left out of compared as well, so a mask covering everything succeeds
      // with 0 compared.
      if (exclude && (*exclude)[static_cast<size_t>(y) * actual.width + x]) continue;
      ++compared;
      int d = 0;
      for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(actual.at(x, y)[k] - expected.at(x, y)[k]));
      if (d > maxChannelDiff) ++over;
      if (d > worst) {
        worst = d;
        wx = x;
        wy = y;
      }
    }
  if (over == 0) return ::testing::AssertionSuccess() << "largest difference " << worst << " over " << compared;
  // With a tolerance of zero or more, over > 0 means some pixel raised worst, so wx and wy are no
  // longer -1.
  const uint8_t* a = actual.at(wx, wy);
  const uint8_t* e = expected.at(wx, wy);
  return ::testing::AssertionFailure() << over << " of " << compared << " pixels differ by more than "
                                       << maxChannelDiff << "; worst " << worst << " at (" << wx << ", " << wy
                                       << "): got " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << ","
                                       << int(a[3]) << " expected " << int(e[0]) << "," << int(e[1]) << ","
                                       << int(e[2]) << "," << int(e[3]);
}

RGBAImage loadImage(const std::string& path) {
  cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
  RGBAImage out;
  // IMREAD_UNCHANGED keeps the file's bit depth, so a 16-bit PNG ends here as an empty image.
  if (m.empty() || m.depth() != CV_8U) return out;
  cv::Mat rgba;
  if (m.channels() == 4) cv::cvtColor(m, rgba, cv::COLOR_BGRA2RGBA);
  else if (m.channels() == 3) cv::cvtColor(m, rgba, cv::COLOR_BGR2RGBA);
  else cv::cvtColor(m, rgba, cv::COLOR_GRAY2RGBA);
  out = RGBAImage(rgba.cols, rgba.rows);
  for (int y = 0; y < rgba.rows; ++y) std::copy(rgba.ptr<uint8_t>(y), rgba.ptr<uint8_t>(y) + rgba.cols * 4, out.at(0, y));
  return out;
}

bool saveImage(const RGBAImage& image, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Wraps the pixels without copying; the const_cast holds because cvtColor writes to a separate
  // Mat.
  cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels.data()));
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  return cv::imwrite(path, bgra);
}

RGBAImage resizeImage(const RGBAImage& image, int width, int height) {
  cv::Mat src(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels.data()));
  cv::Mat dst;
  // INTER_AREA averages the covered source pixels when shrinking, which limits aliasing.
  cv::resize(src, dst, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  RGBAImage out(width, height);
  for (int y = 0; y < height; ++y) std::copy(dst.ptr<uint8_t>(y), dst.ptr<uint8_t>(y) + width * 4, out.at(0, y));
  return out;
}

::testing::AssertionResult matchesGolden(const RGBAImage& actual, const std::string& goldenPath, int tolerance,
                                         int tile, double tileFraction) {
  const char* update = std::getenv("KALMORA_UPDATE_GOLDEN");
  // The comparison still runs after an update, against the file as read back.
  if (update && std::string(update) == "1") saveImage(actual, goldenPath);
  const RGBAImage golden = loadImage(goldenPath);
  if (golden.width == 0) return ::testing::AssertionFailure() << "no golden at " << goldenPath;
  if (golden.width != actual.width || golden.height != actual.height)
    return ::testing::AssertionFailure() << "golden " << goldenPath << " is " << golden.width << "x" << golden.height
                                         << ", image " << actual.width << "x" << actual.height;
  // tile must be positive or the loops never advance.
  for (int ty = 0; ty < actual.height; ty += tile)
    for (int tx = 0; tx < actual.width; tx += tile) {
      size_t over = 0, count = 0;
      for (int y = ty; y < std::min(ty + tile, actual.height); ++y)
        for (int x = tx; x < std::min(tx + tile, actual.width); ++x) {
          ++count;
          for (int k = 0; k < 4; ++k)
            if (std::abs(actual.at(x, y)[k] - golden.at(x, y)[k]) > tolerance) {
              ++over;
              // Counts a pixel once however many channels are off.
              break;
            }
        }
      // The limit follows the tile's real size. A full 32 x 32 tile at 0.02 allows 20.48, so 20
      // pixels pass and 21 fail; a cut-off 8 x 4 corner allows 0.64, so a single one fails.
      if (static_cast<double>(over) > tileFraction * static_cast<double>(count))
        return ::testing::AssertionFailure() << "tile at (" << tx << ", " << ty << ") of " << goldenPath << " has "
                                             << over << " of " << count << " pixels beyond " << tolerance;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace kalmora::mutest
