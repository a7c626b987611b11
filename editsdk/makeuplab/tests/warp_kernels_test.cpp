// The warp kernels on hand-computed cases. The test grid has a vertex every
// 5 px of a 1000 × 1000 image.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "editsdk/makeuplab/MeshCode.h"
#include "editsdk/makeuplab/tests/WarpTestSupport.h"

using namespace QVMakeUpLab;

namespace {

constexpr float kW = 1000, kH = 1000;
const glm::vec2 kSize(kW, kH);

std::unique_ptr<MeshTransform> grid() { return std::unique_ptr<MeshTransform>(MeshCode::IdentityMesh(200, 200)); }

// The vertex at pixel (x, y), both multiples of 5.
MeshVertex& at(MeshTransform& m, int x, int y) { return m._vertices[static_cast<size_t>(y / 5 * 201 + x / 5)]; }

// Where the vertex at pixel (x, y) now samples, in pixels.
glm::vec2 samples(MeshTransform& m, int x, int y) {
  const MeshVertex& v = at(m, x, y);
  return glm::vec2(v.texCoord.x * kW, v.texCoord.y * kH);
}

bool sameBits(const MeshVertex& a, const MeshVertex& b) { return std::memcmp(&a, &b, sizeof(MeshVertex)) == 0; }

// Vertices (in pixels of their rest place) for which keep() holds that lost
// their exact texture coordinate.
int movedWhere(MeshTransform& m, const std::function<bool(glm::vec2)>& keep) {
  int moved = 0;
  for (size_t k = 0; k < m._vertices.size(); ++k) {
    const glm::vec2 p = m._vertices_org[k].position * kSize;
    if (keep(p) && !sameBits(m._vertices[k], m._vertices_org[k])) ++moved;
  }
  return moved;
}

TEST(WarpKernels, Helpers) {
  const glm::vec2 turned = pointTransform({1, 0}, {0, 0}, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(turned.x, 0, 1e-6);
  EXPECT_NEAR(turned.y, 1, 1e-6);  // a quarter turn clockwise on the screen
  glm::vec2 c(0, 0), r(5, 3);
  const glm::vec2 onAxis = getCrossPos(c, {10, 0}, r);
  EXPECT_FLOAT_EQ(onAxis.x, 5);
  EXPECT_FLOAT_EQ(onAxis.y, 0);
  // Along the ray at 45°: the slope is 10 / 10.1.
  const glm::vec2 diag = getCrossPos(c, {10, 10}, r);
  const float k = static_cast<float>(10 / 10.1);
  EXPECT_NEAR(diag.x, 15 / std::sqrt(9 + 25 * k * k), 1e-5);
  EXPECT_NEAR(diag.y / diag.x, k, 1e-6);
  const glm::vec2 far = getCrossPos1(c, {0, 0}, r, true);  // from (5, 0) through the centre
  EXPECT_NEAR(far.x, -5, 1e-5);
  // A slanted line from (±5, 0) meets the ellipse again at
  // x = ±5·(25k² − 9) / (25k² + 9), its slope 3 / (∓5 + 0.1) to (0, 3).
  struct Cross {
    bool side;
    glm::vec2 expected;
  } crosses[] = {{true, {0.10100f, 2.99939f}}, {false, {0.09900f, 2.99941f}}};
  for (const Cross& t : crosses) {
    const glm::vec2 got = getCrossPos1(c, {0, 3}, r, t.side);
    EXPECT_NEAR(got.x, t.expected.x, 1e-4) << t.side;
    EXPECT_NEAR(got.y, t.expected.y, 1e-4) << t.side;
  }
  EXPECT_NEAR(far.y, 0, 1e-5);
  const glm::vec2 other = getCrossPos1(c, {0, 1}, r, false);  // from (-5, 0) upwards-right
  EXPECT_NEAR(other.x * other.x / 25 + other.y * other.y / 9, 1, 1e-4);
  EXPECT_GT(other.x, -5);
}

TEST(WarpKernels, EyeDisort) {
  const glm::vec2 c(500, 500);
  struct Case {
    const char* what;
    int type;
    float strength, angle;
    glm::vec2 radii;
    glm::ivec2 vertex;    // offset from the centre, px
    glm::vec2 expected;   // offset of what it samples, px
  } cases[] = {
      {"enlarge, inner ellipse", 4, 1, 0, {100, 100}, {50, 0}, {36.66668f, 0}},
      {"enlarge, falloff ring", 4, 1, 0, {100, 100}, {90, 0}, {82.51472f, 0}},
      {"stretch left-right along x", 0, 1, 0, {100, 100}, {50, 0}, {36.66668f, 0}},
      {"stretch left-right keeps y", 0, 1, 0, {100, 100}, {0, 50}, {0.07333f, 49.99989f}},
      {"stretch up-down along y", 1, 1, 0, {100, 100}, {0, 50}, {0.1f, 36.66661f}},
      {"rotate 10° per unit", 3, 0.5f, 0, {100, 100}, {30, 0}, {29.88584f, -2.61467f}},
      {"move: the centre by 0.15·s·a", 2, 0.5f, 0, {100, 60}, {0, 0}, {7.5f, 0}},
      {"move along the turned axis", 2, 0.5f, static_cast<float>(M_PI / 2), {100, 60}, {0, 0}, {0, -7.5f}},
      {"move: the boundary stays", 2, 0.5f, 0, {100, 60}, {100, 0}, {100, 0}},
      // Down the y axis the inner ellipse is 0.8·b high: m = 0.8·(1 - 10/20).
      {"enlarge, falloff ring along y", 4, 1, 0, {100, 100}, {0, 90}, {0.09168f, 82.51467f}},
      // Between the two radii: inside the circle of the larger one.
      {"enlarge, a wide ellipse", 4, 1, 0, {100, 60}, {70, 0}, {53.49070f, 0}},
      // Off the axes the ring's radii follow the slope 50 / (20 + 0.1).
      {"enlarge, a wide ellipse off the axes", 4, 1, 0, {100, 60}, {20, -50}, {17.37361f, -43.21795f}},
      {"outside", 4, 1, 0, {100, 100}, {110, 0}, {110, 0}},
      {"no radii", 4, 1, 0, {0, 0}, {0, 0}, {0, 0}},
      {"a flat ellipse", 4, 1, 0, {100, 0}, {50, 0}, {50, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    auto m = grid();
    MeshCode::EyeDisort(m.get(), c, t.angle, kSize, t.strength, t.radii, t.type);
    const glm::vec2 got = samples(*m, 500 + t.vertex.x, 500 + t.vertex.y) - c;
    EXPECT_NEAR(got.x, t.expected.x, 2e-3);
    EXPECT_NEAR(got.y, t.expected.y, 2e-3);
    const float R = std::max(t.radii.x, t.radii.y);
    EXPECT_EQ(movedWhere(*m, [&](glm::vec2 p) { return glm::length(p - c) >= R; }), 0);
    EXPECT_TRUE(warptest::finiteMesh(*m));
  }
}

TEST(WarpKernels, EyeDisortRotationKeepsDistances) {
  auto m = grid();
  const glm::vec2 c(500, 500);
  MeshCode::EyeDisort(m.get(), c, 0.3f, kSize, 0.5f, {100, 70}, 3);
  for (const glm::ivec2 o : {glm::ivec2(20, 10), glm::ivec2(-30, 20), glm::ivec2(0, -40), glm::ivec2(60, 30)}) {
    const glm::vec2 got = samples(*m, 500 + o.x, 500 + o.y) - c;
    EXPECT_NEAR(glm::length(got), glm::length(glm::vec2(o)), 1e-3) << o.x << "," << o.y;
  }
}

TEST(WarpKernels, Pushes) {
  const glm::vec2 A(100, 100), B(110, 100);
  struct Case {
    const char* what;
    void (*kernel)(MeshTransform*, glm::vec2, glm::vec2, glm::vec2, float, float);
    float radius;
    glm::ivec2 vertex;
    glm::vec2 move;  // of the texture coordinate
  } cases[] = {
      {"forward at the centre", MeshCode::PushForward, 50, {100, 100}, {-0.01f, 0}},
      {"forward 25 px away", MeshCode::PushForward, 50, {125, 100}, {-0.0061557f, 0}},
      {"forward falls off radially", MeshCode::PushForward, 50, {100, 125}, {-0.0061557f, 0}},
      {"forward at the circle", MeshCode::PushForward, 50, {150, 100}, {0, 0}},
      {"left turns the push", MeshCode::PushLeft, 50, {100, 100}, {0, 0.01f}},
      {"left 25 px away", MeshCode::PushLeft, 50, {75, 100}, {0, 0.0061557f}},
      {"forward without radius", MeshCode::PushForward, 0, {100, 100}, {0, 0}},
      {"left without radius", MeshCode::PushLeft, 0, {100, 100}, {0, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    auto m = grid();
    t.kernel(m.get(), kSize, A, B, t.radius, 1);
    const MeshVertex& v = at(*m, t.vertex.x, t.vertex.y);
    const MeshVertex& rest = m->_vertices_org[static_cast<size_t>(&v - m->_vertices.data())];
    EXPECT_NEAR(v.texCoord.x - rest.texCoord.x, t.move.x, 1e-7);
    EXPECT_NEAR(v.texCoord.y - rest.texCoord.y, t.move.y, 1e-7);
    EXPECT_EQ(movedWhere(*m, [&](glm::vec2 p) { return glm::length(p - A) >= t.radius; }), 0);
  }
}

TEST(WarpKernels, PushLeftTurnsADownwardPush) {
  // From (100, 100) down to (100, 110): turned a quarter, (A.y - B.y, B.x -
  // A.x) = (-10, 0), so the centre samples 10 px to its left.
  auto m = grid();
  MeshCode::PushLeft(m.get(), kSize, {100, 100}, {100, 110}, 50, 1);
  EXPECT_NEAR(samples(*m, 100, 100).x, 90, 1e-4);
  EXPECT_NEAR(samples(*m, 100, 100).y, 100, 1e-4);
  EXPECT_NEAR(samples(*m, 100, 125).x, 100 - 10 * std::pow(0.5, 0.7), 1e-4);
}

TEST(WarpKernels, PushForward01StepIsClampedToTheRadius) {
  const glm::vec2 A(500, 500);
  struct Case {
    glm::vec2 to;
    float strength;
    glm::ivec2 vertex;
    float moveX;  // px, of what the vertex samples
  } cases[] = {
      {{2000, 500}, 0.4f, {500, 500}, -20},          // V clamped to the radius 50
      {{560, 500}, 0.4f, {500, 500}, -20},           // 60 px, just past the radius: clamped too
      {{2000, 500}, 0.4f, {525, 500}, -7.0710678f},  // (1 - 0.5)^1.5
      {{520, 500}, 1, {500, 500}, -20},              // V shorter than the radius
      {{2000, 500}, 0.4f, {550, 500}, 0},            // at the radius: weight 0
  };
  for (const Case& t : cases) {
    auto m = grid();
    MeshCode::PushForward01(m.get(), kSize, A, t.to, 50, t.strength);
    EXPECT_NEAR(samples(*m, t.vertex.x, t.vertex.y).x - t.vertex.x, t.moveX, 1e-3);
    float largest = 0;
    for (size_t k = 0; k < m->_vertices.size(); ++k) {
      const glm::vec2 d = glm::vec2(m->_vertices[k].texCoord - m->_vertices_org[k].texCoord) * kSize;
      largest = std::max(largest, glm::length(d));
    }
    EXPECT_LE(largest, t.strength * 50 + 1e-3);
    EXPECT_EQ(movedWhere(*m, [&](glm::vec2 p) { return glm::length(p - A) > 50; }), 0);
  }
  auto m = grid();
  MeshCode::PushForward01(m.get(), kSize, A, {2000, 500}, 0, 1);
  EXPECT_EQ(movedWhere(*m, [](glm::vec2) { return true; }), 0);
}

TEST(WarpKernels, ChinAndFaceStretch) {
  const glm::vec2 c(500, 500);
  const glm::vec4 rect(0, 400, 0, 200);  // band 400..600
  struct Case {
    int y;
    float sampled;  // y px it samples after ChinStrech with 0.5
  } cases[] = {
      {300, 300},   // above the band
      {400, 400},   // the band's top
      {500, 550},   // inside: 400 + 100·1.5
      {600, 600},   // exactly on the bottom line
      {800, 850},   // below: 700 + 200/400·300
      {1000, 1000}, // the bottom row stays
  };
  auto m = grid();
  MeshCode::ChinStrech(m.get(), c, 0, rect, 0.5f, kSize, 0);
  // The image's first and last columns stretch with the rest, or the band
  // would tear off at the picture's sides.
  for (int x : {0, 300, 1000})
    for (const Case& t : cases) EXPECT_NEAR(samples(*m, x, t.y).y, t.sampled, 1e-3) << x << "," << t.y;
  for (float s : {-0.5f, 0.3f, 1.0f, 0.0f}) {
    auto n = grid();
    MeshCode::ChinStrech(n.get(), c, 0, rect, s, kSize, 7);
    for (int x = 0; x <= 1000; x += 5) EXPECT_EQ(samples(*n, x, 1000).y, 1000) << s;
    if (s == 0) {
      for (size_t k = 0; k < n->_vertices.size(); ++k)
        EXPECT_NEAR(n->_vertices[k].texCoord.y, n->_vertices_org[k].texCoord.y, 1e-6);
    }
  }
  // Turned by 0.3 about the centre, the vertex (1000, 300) falls at
  // (1036.77, 456.69): inside the band's height but right of the image, so
  // it is left; the vertex (700, 500), at (691.1, 559.1), is stretched.
  auto turned = grid();
  MeshCode::ChinStrech(turned.get(), c, 0.3f, rect, 0.5f, kSize, 0);
  EXPECT_TRUE(sameBits(at(*turned, 1000, 300), turned->_vertices_org[static_cast<size_t>(300 / 5 * 201 + 1000 / 5)]));
  EXPECT_FALSE(sameBits(at(*turned, 700, 500), turned->_vertices_org[static_cast<size_t>(500 / 5 * 201 + 700 / 5)]));
  // The face stretch is the chin stretch with a tenth of the strength.
  auto face = grid(), chin = grid();
  MeshCode::FaceStrech(face.get(), c, 0.2f, rect, 0.5f, kSize, 0);
  MeshCode::ChinStrech(chin.get(), c, 0.2f, rect, 0.05f, kSize, 0);
  for (size_t k = 0; k < face->_vertices.size(); ++k) {
    EXPECT_NEAR(face->_vertices[k].texCoord.x, chin->_vertices[k].texCoord.x, 1e-6);
    EXPECT_NEAR(face->_vertices[k].texCoord.y, chin->_vertices[k].texCoord.y, 1e-6);
  }
}

TEST(WarpKernels, HeadStrech) {
  const glm::vec2 c(500, 500);
  const glm::vec4 rect(0, 400, 0, 200);
  struct Case {
    int type, y;
    float sampled;
  } cases[] = {
      {0, 500, 520},       // 400 + 200·(1 - 100/250)
      {0, 200, 228.5714f}, // 400·200/350
      {0, 700, 700},       // below the band
      {1, 500, 466.6667f}, // 400 + 200·(1 - 100/150)
      {1, 200, 177.7778f}, // 400·200/450
      {2, 500, 500},       // other types do nothing
  };
  for (const Case& t : cases) {
    auto m = grid();
    MeshCode::HeadStrech(m.get(), c, 0, rect, 0.25f, kSize, t.type);
    EXPECT_NEAR(samples(*m, 300, t.y).y, t.sampled, 1e-3) << t.type << " " << t.y;
  }
}

TEST(WarpKernels, FaceStretchHelpers) {
  const glm::vec2 F(100, 100);
  struct Case {
    const char* what;
    glm::vec2 t, to;
    float radius;
    glm::vec2 expected;
  } cases[] = {
      {"at from", F, F + glm::vec2(10, 0), 20, F - glm::vec2(5, 0)},
      {"half way out", F + glm::vec2(10, 0), F + glm::vec2(10, 0), 20, F + glm::vec2(7.5f, 0)},
      {"long pushes clamp to the radius", F, F + glm::vec2(40, 0), 20, F - glm::vec2(10, 0)},
      {"beyond the radius", F + glm::vec2(30, 0), F + glm::vec2(10, 0), 20, F + glm::vec2(30, 0)},
      {"to on from: no direction", F + glm::vec2(3, 0), F, 20, F + glm::vec2(3, 0)},
      {"no radius", F, F + glm::vec2(10, 0), 0, F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glm::vec2 t = c.t, from = F, to = c.to;
    faceStretch01(t, from, to, c.radius, 1, 0.5f);
    EXPECT_NEAR(t.x, c.expected.x, 1e-4);
    EXPECT_NEAR(t.y, c.expected.y, 1e-4);
    // The displacement helpers give the same step without moving anything.
    const glm::vec2 step = faceStretch(c.t, from, to, c.radius, 1, 0.5f);
    EXPECT_NEAR(c.t.x - step.x, c.expected.x, 1e-4);
    EXPECT_EQ(faceStretchXX(c.t, from, to, c.radius, 1, 0.5f), step);
  }
  glm::vec2 t(100, 100), from = F, to = F + glm::vec2(10, 0);
  faceStretch01(t, from, to, 20, 2, 0.5f);  // power 2: w = 1 at from
  EXPECT_FLOAT_EQ(t.x, 95);
  glm::vec2 half = F + glm::vec2(10, 0);
  faceStretch01(half, from, to, 20, 2, 0.5f);
  EXPECT_FLOAT_EQ(half.x, 110 - 10 * 0.5f * 0.25f);

  const glm::vec2 e = enlargeFun(F + glm::vec2(5, 0), F, 10, 0.5f);  // f = 1 - 0.5·(1 - 0.25)
  EXPECT_FLOAT_EQ(e.x, 100 + 5 * 0.625f);
  EXPECT_FLOAT_EQ(narrowFun(F + glm::vec2(5, 0), F, 10, 0.5f).x, 100 + 5 / 0.625f);
  EXPECT_FLOAT_EQ(narrowFun(F + glm::vec2(5, 0), F, 10, 8).x, 100 + 5 / 0.0001f);  // the factor's floor
  glm::vec2 S = kSize, off(25, 0), A(100, 100), B(110, 100);
  const glm::vec2 target = getTargetCoordinate(S, off, A, B, 25, 50, 1);
  EXPECT_NEAR(target.x, (125 - 10 * std::pow(0.5, 0.7)) / 1000, 1e-7);
  EXPECT_FLOAT_EQ(target.y, 0.1f);
}

// Landmarks of a face in normalised coordinates, in the kernel's order:
// jaw, chin, jaw, nose tip, eyes, mouth corners, four lower-contour points.
std::vector<glm::vec2> smallFacePoints() {
  return {{0.25f, 0.6f}, {0.5f, 0.85f}, {0.75f, 0.6f}, {0.5f, 0.55f}, {0.3f, 0.4f}, {0.7f, 0.4f},
          {0.4f, 0.7f},  {0.6f, 0.7f},  {0.3f, 0.75f}, {0.7f, 0.75f}, {0.4f, 0.82f}, {0.6f, 0.82f}};
}

TEST(WarpKernels, SmallFaceFU) {
  struct Case {
    const char* what;
    float sf, be;
    std::function<void(std::vector<glm::vec2>&)> change;
    bool moves;
  } cases[] = {
      {"both strengths 0", 0, 0, nullptr, false},
      {"both negative", -0.5f, -0.5f, nullptr, false},
      {"nose tip at 0.03 in x", 0.5f, 0.5f, [](std::vector<glm::vec2>& p) { p[3].x = 0.03f; }, false},
      {"nose tip at 0 in y", 0.5f, 0.5f, [](std::vector<glm::vec2>& p) { p[3].y = 0; }, false},
      {"nose tip at 0.03 in y", 0.5f, 0.5f, [](std::vector<glm::vec2>& p) { p[3].y = 0.03f; }, false},
      {"nose tip just past 0.03 in x", 0.5f, 0.5f, [](std::vector<glm::vec2>& p) { p[3].x = 0.031f; }, true},
      {"nose tip just past 0.03 in y", 0.5f, 0.5f, [](std::vector<glm::vec2>& p) { p[3].y = 0.031f; }, true},
      {"all points 0", 0.5f, 0.5f, [](std::vector<glm::vec2>& p) { p.assign(12, glm::vec2(0)); }, false},
      {"too few points", 0.5f, 0.5f, [](std::vector<glm::vec2>& p) { p.pop_back(); }, false},
      {"small face", 0.5f, 0, nullptr, true},
      {"big eye", 0, 0.65f, nullptr, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<glm::vec2> p = smallFacePoints();
    if (t.change) t.change(p);
    auto m = grid();
    MeshCode::SmallFaceFU(m.get(), t.sf, t.be, kSize, p);
    EXPECT_EQ(movedWhere(*m, [](glm::vec2) { return true; }) > 0, t.moves);
  }
  // The eye part alone: d2 = 0.56·0.2 about each eye centre.
  std::vector<glm::vec2> p = smallFacePoints();
  auto m = grid();
  MeshCode::SmallFaceFU(m.get(), 0, 1, kSize, p);
  const float d2 = static_cast<float>(0.56 * 0.2);
  const MeshVertex& v = at(*m, 350, 400);  // 0.05 right of the left eye
  EXPECT_NEAR(v.texCoord.x, 0.3f + 0.05f * std::pow(0.05f / d2, 0.16f), 1e-6);
  EXPECT_FLOAT_EQ(v.texCoord.y, 0.4f);
  EXPECT_EQ(movedWhere(*m,
                       [&](glm::vec2 px) {
                         const glm::vec2 q = px / kSize;
                         return glm::length(q - p[4]) > d2 + 0.01f && glm::length(q - p[5]) > d2 + 0.01f;
                       }),
            0);
  // The other eye likewise: 0.05 left of it.
  const MeshVertex& w = at(*m, 650, 400);
  EXPECT_NEAR(w.texCoord.x, 0.7f - 0.05f * std::pow(0.05f / d2, 0.16f), 1e-6);
  EXPECT_FLOAT_EQ(w.texCoord.y, 0.4f);
  // With another aspect the eye radius is measured in height units.
  auto wide = grid();
  MeshCode::SmallFaceFU(wide.get(), 0, 1, glm::vec2(2000, 1000), p);
  const float d2w = static_cast<float>(0.56 * 0.4);  // the mouth is 0.2·2 wide in those units
  EXPECT_NEAR(at(*wide, 350, 400).texCoord.x, 0.3f + 0.05f * std::pow(0.1f / d2w, 0.16f), 1e-6);
}

TEST(WarpKernels, SmallFaceFUSlimming) {
  // Eyes 0.1 apart (d1 = 0.1, so radii 0.1, 0.1, 0.15 and 0.12) and the
  // seven pull points far enough apart that each vertex below lies in one
  // disc only. Nose tip (0.5, 0.3); M = nose + 0.7·(chin - nose) = (0.5, 0.72).
  const std::vector<glm::vec2> points{{0.1f, 0.3f},  {0.5f, 0.9f},  {0.9f, 0.3f},  {0.5f, 0.3f},
                                      {0.45f, 0.2f}, {0.55f, 0.2f}, {0.4f, 0.5f},  {0.6f, 0.5f},
                                      {0.2f, 0.6f},  {0.8f, 0.6f},  {0.3f, 0.85f}, {0.7f, 0.85f}};
  // With strength 0.5 a vertex at distance δ from a pull point F with target
  // G samples T - 0.5·(1 - δ/r)·(G - F); at F itself with G = O + f·(F - O)
  // that is F + 0.5·(1 - f)·(F - O).
  struct Case {
    const char* what;
    glm::ivec2 vertex;  // px
    glm::vec2 expected;
  } cases[] = {
      {"jaw: 0.96 towards the nose", {100, 300}, {0.1f - 0.5f * 0.04f * 0.4f, 0.3f}},
      {"other jaw: 0.96", {900, 300}, {0.9f + 0.5f * 0.04f * 0.4f, 0.3f}},
      {"chin: 0.9 towards the nose", {500, 900}, {0.5f, 0.9f + 0.5f * 0.1f * 0.6f}},
      {"contour 8: 0.95 towards M", {200, 600}, {0.2f - 0.5f * 0.05f * 0.3f, 0.6f - 0.5f * 0.05f * 0.12f}},
      {"contour 9: 0.95", {800, 600}, {0.8f + 0.5f * 0.05f * 0.3f, 0.6f - 0.5f * 0.05f * 0.12f}},
      {"contour 10: 0.9 towards M", {300, 850}, {0.3f - 0.5f * 0.1f * 0.2f, 0.85f + 0.5f * 0.1f * 0.13f}},
      {"contour 11: 0.9", {700, 850}, {0.7f + 0.5f * 0.1f * 0.2f, 0.85f + 0.5f * 0.1f * 0.13f}},
      // Inside the chin's 1.5·d1 = 0.15: δ = 0.125, weight 1/6.
      {"chin radius 1.5·d1", {500, 775}, {0.5f, 0.775f + 0.5f * 0.06f / 6}},
      // Inside contour 8's 1.2·d1 = 0.12: δ = 0.11, weight 1/12.
      {"contour radius 1.2·d1", {90, 600}, {0.09f - 0.5f * 0.015f / 12, 0.6f - 0.5f * 0.006f / 12}},
      // Inside the jaw's d1 = 0.1: δ = 0.095, weight 0.05; just past it nothing.
      {"jaw radius d1", {100, 205}, {0.1f - 0.5f * 0.016f * 0.05f, 0.205f}},
      {"past the jaw's radius", {100, 190}, {0.1f, 0.19f}},
  };
  std::vector<glm::vec2> p = points;
  auto m = grid();
  MeshCode::SmallFaceFU(m.get(), 0.5f, 0, kSize, p);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const MeshVertex& v = at(*m, t.vertex.x, t.vertex.y);
    EXPECT_NEAR(v.texCoord.x, t.expected.x, 1e-6);
    EXPECT_NEAR(v.texCoord.y, t.expected.y, 1e-6);
  }
  EXPECT_TRUE(sameBits(at(*m, 100, 190), m->_vertices_org[static_cast<size_t>(190 / 5 * 201 + 100 / 5)]));
  // The radius is measured with aspect, the distance to the pull point
  // without: on a 2:1 image d1 = 0.2, so the vertex 0.11 from the jaw moves
  // with weight 1 - 0.11/0.2.
  auto wide = grid();
  MeshCode::SmallFaceFU(wide.get(), 0.5f, 0, glm::vec2(2000, 1000), p);
  EXPECT_NEAR(at(*wide, 100, 190).texCoord.x, 0.1f - 0.5f * 0.016f * 0.45f, 1e-6);
  EXPECT_FLOAT_EQ(at(*wide, 100, 190).texCoord.y, 0.19f);
}

TEST(WarpKernels, FishEye) {
  const glm::vec2 c(500, 500);
  auto flat = grid();
  // At strength 0 the lens is flat and nothing moves (no value is lost).
  MeshCode::FishEye(flat.get(), c, 0, kSize, 0, {100, 100}, 0);
  EXPECT_EQ(movedWhere(*flat, [](glm::vec2) { return true; }), 0);
  auto m = grid();
  MeshCode::FishEye(m.get(), c, 0, kSize, 0.5f, {100, 100}, 0);
  EXPECT_TRUE(warptest::finiteMesh(*m));
  EXPECT_GT(movedWhere(*m, [](glm::vec2) { return true; }), 0);
  const float R = std::sqrt(2.0f) * 80;
  EXPECT_EQ(movedWhere(*m, [&](glm::vec2 p) { return glm::length(p - c) >= R; }), 0);
  // The 160 px box from (420, 420), its centre (79.5, 79.5) in it: a lens
  // of 60° with F = D / (2·tan 30°). The vertex 20 px right of c lies inside
  // the edge distance 79.52 (f = 1); the one 80 px right lies past 79.50,
  // where f = (1 - 0.4985 / 33.64)^5 = 0.928 weakens the lens.
  struct Case {
    glm::ivec2 vertex;
    glm::vec2 sampled;
  } cases[] = {{{520, 500}, {518.14746f, 499.95482f}}, {{580, 500}, {576.66145f, 499.97926f}}};
  for (const Case& t : cases) {
    const glm::vec2 got = samples(*m, t.vertex.x, t.vertex.y);
    EXPECT_NEAR(got.x, t.sampled.x, 1e-2) << t.vertex.x;
    EXPECT_NEAR(got.y, t.sampled.y, 1e-2) << t.vertex.x;
  }
}

}  // namespace
