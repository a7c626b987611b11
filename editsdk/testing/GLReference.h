// CPU references of what OpenGL ES 2 does with the makeup engine's passes:
// texture sampling (texel centres, linear filtering, clamp to edge), a
// full-screen pass evaluated at pixel centres, a triangle-mesh pass with
// barycentric interpolation at pixel centres, and the mesh-ROI copy. Also
// image comparison with an excluded-pixel mask and golden PNGs compared in
// tiles. Shared by the makeup engine's, painters' and warper's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <opencv2/core/types.hpp>

#include "platform/gl/testing/GLTestHarness.h"

namespace kalmora::mutest {

using gltest::RGBAImage;

// A float RGBA image, channels 0..1, row 0 first (= texture row 0).
struct FImage {
  int width = 0;
  int height = 0;
  std::vector<glm::vec4> px;

  FImage() = default;
  FImage(int w, int h, glm::vec4 fill = glm::vec4(0)) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}
  glm::vec4& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
  const glm::vec4& at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }

  static FImage fromRGBA(const RGBAImage& image);
  // GL's conversion to 8 bits: clamp, then round to nearest.
  RGBAImage toRGBA() const;
};

// Sampling as a GL_LINEAR / GL_CLAMP_TO_EDGE texture does.
glm::vec4 texelClamped(const FImage& image, int x, int y);
glm::vec4 sampleLinear(const FImage& image, glm::vec2 uv);
glm::vec4 sampleNearest(const FImage& image, glm::vec2 uv);

// A full-screen pass over W × H: the fragment gets vTex at the pixel centre.
FImage fullScreenPass(int W, int H, const std::function<glm::vec4(glm::vec2 vTex)>& fragment);

struct MeshVertex {
  glm::vec3 position;  // clip space
  glm::vec2 tex0;
  glm::vec2 tex1;
};
struct Varyings {
  glm::vec2 tex0;
  glm::vec2 tex1;
};

// Reads vertices of the formats "vVertex:3f,vTexCoord0:2f[,vTexCoord1:2f]"
// (7 or 5 floats a vertex).
std::vector<MeshVertex> meshVertices(const float* data, size_t count, int floatsPerVertex);

// Draws the triangles in order into target, later ones over earlier ones,
// with the fragment evaluated at the covered pixel centres. edge (when not
// null) gets 1 for pixels whose centre lies within band pixels of an edge
// of a drawn triangle: GL and this reference may settle those apart.
void meshPass(FImage& target, const std::vector<MeshVertex>& vertices, const std::vector<uint16_t>& indices,
              const std::function<glm::vec4(const Varyings&)>& fragment, std::vector<uint8_t>* edge = nullptr,
              float band = 1.0f);

// The region copy of a mesh pass: the box of the mesh's texture
// coordinates, enlarged by 20 % about its centre, copied from src to dst.
cv::Rect_<int> meshCopyRect(const std::vector<MeshVertex>& vertices, int W, int H);
void roiCopy(const FImage& src, FImage& dst, const cv::Rect_<int>& rect);

// At most maxChannelDiff apart in every channel of every pixel not marked in
// exclude (same size as the images, may be null).
::testing::AssertionResult nearImage(const RGBAImage& actual, const RGBAImage& expected, int maxChannelDiff,
                                     const std::vector<uint8_t>* exclude = nullptr);

// Compares with a golden PNG in tiles: each tile may hold at most
// tileFraction of its pixels beyond tolerance, so a small missing element
// fails. KALMORA_UPDATE_GOLDEN=1 writes the golden first.
::testing::AssertionResult matchesGolden(const RGBAImage& actual, const std::string& goldenPath, int tolerance = 6,
                                         int tile = 32, double tileFraction = 0.02);

// PNG or JPEG files as straight RGBA; an empty image when unreadable.
RGBAImage loadImage(const std::string& path);
bool saveImage(const RGBAImage& image, const std::string& path);
RGBAImage resizeImage(const RGBAImage& image, int width, int height);

}  // namespace kalmora::mutest
