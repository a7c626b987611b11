// The eye material meshes: grid sizes, the template-to-eye mapping, the roll
// rule, the degenerate eyes and the checks of the requests.
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/InterFacePoint.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/MeshCode.h"
#include "editsdk/testing/MakeUpGL.h"

using namespace QVMakeUpLab;
using Pt = cv::Point_<float>;
namespace mt = kalmora::mutest;

namespace {

constexpr int kW = 1200, kH = 1400;
const int kEyeL[9] = {104, 55, 54, 72, 53, 52, 57, 73, 56}, kEyeR[9] = {105, 58, 59, 75, 60, 61, 62, 76, 63};

// A request for a material of w × h texels with its top-left corner at o.
struct Request {
  explicit Request(int w, int h, Pt o = Pt(330, 560)) {
    texture.setTextureValue(w, h, 1, false);  // a name only: no GL needed
    param.vertex_buffer = buffer;
    param.texture = &texture;
    param.left_top = o;
  }
  ~Request() { vertex_buffer_delete(buffer); }
  vertex_buffer_t* buffer = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  GLTexture texture;
  MeshParam param;
  std::vector<mt::MeshVertex> vertices() const { return mt::meshVertices(buffer); }
  std::vector<uint16_t> indices() const { return mt::meshIndices(buffer); }
};

// A face whose eyes are the template eyes moved through f (other landmarks
// are not read by the eye meshes).
FaceFeatureAdapter eyesFace(const std::function<Pt(Pt)>& f) {
  std::vector<Pt> pts(106, Pt(600, 900));
  for (int i = 0; i < 9; ++i) {
    pts[kEyeL[i]] = f(std_eye_left_features[i]);
    pts[kEyeR[i]] = f(std_eye_right_features[i]);
  }
  FaceFeatureAdapter face;
  face.FacePP106Insert(pts.data());
  return face;
}

Pt turn(Pt p, float radians) {
  const glm::vec2 q = pointTransform({p.x, p.y}, {kW / 2.0f, kH / 2.0f}, radians);
  return Pt(q.x, q.y);
}

TEST(InterFacePoint, GridOfTheMaterial) {
  struct Case {
    bool coarse;
    int rows, cols, step;
  } cases[] = {{false, 4, 6, 10}, {true, 3, 3, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coarse);
    FaceFeatureAdapter face = eyesFace([](Pt p) { return p; });
    InterFacePoint ifp;
    ifp.SetFaceInfo(&face, kW, kH);
    Request left(60, 40), right(60, 40, Pt(600, 560));
    EXPECT_EQ(ifp.GetTriangleMeshEye(&left.param, &right.param, c.coarse), std::make_pair(true, true));
    for (Request* r : {&left, &right}) {
      const auto v = r->vertices();
      const auto ix = r->indices();
      ASSERT_EQ(v.size(), static_cast<size_t>((c.rows + 1) * (c.cols + 1)));
      ASSERT_EQ(ix.size(), static_cast<size_t>(6 * c.rows * c.cols));
      // The first cell's two triangles.
      EXPECT_EQ(std::vector<uint16_t>(ix.begin(), ix.begin() + 6),
                (std::vector<uint16_t>{0, 1, static_cast<uint16_t>(c.cols + 2), static_cast<uint16_t>(c.cols + 2),
                                       static_cast<uint16_t>(c.cols + 1), 0}));
      // The real eye is the template eye: each vertex lies at its template
      // place, and the material coordinates step by whole cells (past 1 for
      // the three-cell minimum).
      for (int i = 0; i <= c.rows; ++i)
        for (int j = 0; j <= c.cols; ++j) {
          const mt::MeshVertex& m = v[static_cast<size_t>(i * (c.cols + 1) + j)];
          const float x = (r->param.left_top.x + j * c.step) / kW, y = (r->param.left_top.y + i * c.step) / kH;
          EXPECT_NEAR(m.tex0.x, x, 2e-5);
          EXPECT_NEAR(m.tex0.y, y, 2e-5);
          EXPECT_NEAR(m.position.x, 2 * x - 1, 4e-5);
          EXPECT_NEAR(m.position.y, 2 * y - 1, 4e-5);
          EXPECT_EQ(m.position.z, 0);
          EXPECT_FLOAT_EQ(m.tex1.x, j * c.step / 60.0f);
          EXPECT_FLOAT_EQ(m.tex1.y, i * c.step / 40.0f);
        }
    }
  }
}

TEST(InterFacePoint, StepFollowsTheEyeScale) {
  // An eye twice the template's size halves the step: fine 5, 12 × 8 cells.
  const Pt centre(540, 620);
  FaceFeatureAdapter face = eyesFace([&](Pt p) { return centre + (p - centre) * 2.0f; });
  InterFacePoint ifp;
  ifp.SetFaceInfo(&face, kW, kH);
  Request left(60, 40), right(60, 40);
  ifp.GetTriangleMeshEye(&left.param, &right.param, false);
  EXPECT_EQ(left.vertices().size(), 13u * 9u);
}

TEST(InterFacePoint, StepFromTheCornersTruncated) {
  // Only the outer corners move out, to 1.45 times the corner-to-corner
  // distance: the fine step 10 / 1.45 = 6.9 truncates to 6 (rows 40/6 and
  // cols 60/6 truncate to 6 and 10), the coarse 20 / 1.45 = 13.8 to 13
  // (rows 3, cols 4). No other pair of eye points changes by that ratio.
  auto widen = [](Pt p) {
    for (const Pt* t : {std_eye_left_features, std_eye_right_features})
      if (p == t[5]) return t[1] + (t[5] - t[1]) * 1.45f;
    return p;
  };
  FaceFeatureAdapter face = eyesFace(widen);
  struct Case {
    bool coarse;
    size_t vertices;
  } cases[] = {{false, 7u * 11u}, {true, 4u * 5u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coarse);
    InterFacePoint ifp;
    ifp.SetFaceInfo(&face, kW, kH);
    Request left(60, 40), right(60, 40, Pt(600, 560));
    ifp.GetTriangleMeshEye(&left.param, &right.param, c.coarse);
    EXPECT_EQ(left.vertices().size(), c.vertices);
    EXPECT_EQ(right.vertices().size(), c.vertices);
  }
}

TEST(InterFacePoint, StronglyRolledFacesAreFittedUpright) {
  // Eyes 1.4 times taller than the template's: no similarity maps one onto
  // the other, so whether the points were turned shows in the mesh.
  auto squash = [](Pt p) { return Pt(p.x, 620 + (p.y - 620) * 1.4f); };
  FaceFeatureAdapter upright = eyesFace(squash);
  InterFacePoint ifp;
  ifp.SetFaceInfo(&upright, kW, kH);
  Request l0(60, 40), r0(60, 40, Pt(600, 560));
  ifp.GetTriangleMeshEye(&l0.param, &r0.param, false);
  struct Case {
    float degrees;
    bool turned;
  } cases[] = {{30, true}, {-40, true}, {20, false},
               // The squashed eye line already falls 0.35° (1.4 px in 229),
               // so these are rolls of 22.4° and 22.6° either way round.
               {22.75f, false}, {22.95f, true}, {-22.05f, false}, {-22.25f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const float a = static_cast<float>(c.degrees * M_PI / 180);
    FaceFeatureAdapter rolled = eyesFace([&](Pt p) { return turn(squash(p), a); });
    InterFacePoint rolledIfp;
    rolledIfp.SetFaceInfo(&rolled, kW, kH);
    Request l(60, 40), r(60, 40, Pt(600, 560));
    rolledIfp.GetTriangleMeshEye(&l.param, &r.param, false);
    double worst = 0;
    for (auto [mesh, ref] : {std::make_pair(&l, &l0), std::make_pair(&r, &r0)}) {
      const auto v = mesh->vertices(), v0 = ref->vertices();
      ASSERT_EQ(v.size(), v0.size());
      for (size_t k = 0; k < v.size(); ++k) {
        const Pt expected = turn(Pt(v0[k].tex0.x * kW, v0[k].tex0.y * kH), a);
        worst = std::max(worst, cv::norm(Pt(v[k].tex0.x * kW, v[k].tex0.y * kH) - expected));
      }
    }
    if (c.turned) {
      EXPECT_LT(worst, 0.1);
    } else {
      EXPECT_GT(worst, 0.5);
    }
  }
}

TEST(InterFacePoint, EyeContour) {
  // Rim points on the parabola y = x² / 100: the cubics through them are
  // the parabola, so every inserted point lies on it at the middle x.
  std::vector<Pt> eye(9);
  eye[0] = {50, 30};
  const float xs[9] = {0, 80, 70, 50, 30, 20, 35, 55, 75};
  for (int i = 1; i <= 8; ++i) eye[i] = Pt(xs[i], xs[i] * xs[i] / 100);
  InterFacePoint ifp;
  const std::vector<Pt> c = ifp.GetEyeInsertFeatures(eye, false);
  ASSERT_EQ(c.size(), 16u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c[2 * i], eye[i + 1]) << i;
  for (int i = 0; i < 8; ++i) {
    const Pt& a = eye[i + 1];
    const Pt& b = eye[i == 7 ? 1 : i + 2];
    const float x = (a.x + b.x) / 2;
    EXPECT_FLOAT_EQ(c[2 * i + 1].x, x) << i;
    EXPECT_NEAR(c[2 * i + 1].y, x * x / 100, 1e-2) << i;
  }
  const std::vector<Pt> sparse = ifp.GetEyeInsertFeatures(eye, true);
  EXPECT_EQ(sparse, (std::vector<Pt>{eye[1], c[1], eye[2], eye[3], eye[4], eye[5], eye[6], eye[7], eye[8], c[15]}));
}

TEST(InterFacePoint, EyeContourPicksItsFourRimPoints) {
  // No cubic goes through all the rim points, so each inserted point shows
  // which four rim points its cubic went through (values worked out exactly
  // from those four).
  std::vector<Pt> eye{{60, 48}, {100, 47}, {80, 38}, {60, 33}, {40, 36},
                      {20, 55}, {40, 58},  {60, 64}, {80, 62}};
  struct Case {
    int between;  // inserted after rim point between + 1
    const char* through;
    float x, y;
  } cases[] = {
      {0, "1 2 3 4", 90, 42.25f},      {1, "1 2 3 4", 70, 34.75f},      {2, "2 3 4 5", 50, 33},
      {3, "2 3 4 5", 30, 43},          {4, "8 7 6 5", 30, 55.4375f},    {5, "8 7 6 5", 50, 61.3125f},
      {6, "1 8 7 6", 70, 64.3125f},    {7, "1 8 7 6", 90, 56.4375f},
  };
  InterFacePoint ifp;
  const std::vector<Pt> c = ifp.GetEyeInsertFeatures(eye, false);
  ASSERT_EQ(c.size(), 16u);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.through);
    const Pt& m = c[static_cast<size_t>(2 * t.between + 1)];
    EXPECT_FLOAT_EQ(m.x, t.x);
    EXPECT_NEAR(m.y, t.y, 1e-3);
  }
  const std::vector<Pt> sparse = ifp.GetEyeInsertFeatures(eye, true);
  ASSERT_EQ(sparse.size(), 10u);
  EXPECT_NEAR(sparse[1].y, 42.25f, 1e-3);
  EXPECT_NEAR(sparse[9].y, 56.4375f, 1e-3);
}

TEST(InterFacePoint, DegenerateEyesAndHugeGrids) {
  struct Case {
    const char* what;
    std::function<Pt(Pt)> eyes;
    int materialW, materialH;
    bool built;
  } cases[] = {
      {"corners on one point",
       [](Pt p) { return p == std_eye_left_features[5] ? std_eye_left_features[1] : p; }, 60, 40, false},
      {"every rim point on one spot", [](Pt) { return Pt(500, 600); }, 60, 40, false},
      {"a point without a value",
       [](Pt p) { return p == std_eye_left_features[3] ? Pt(NAN, 3) : p; }, 60, 40, false},
      {"a material without texels", [](Pt p) { return p; }, 0, 40, false},
      // 40 times the template: the step truncates to 0 and becomes 1.
      {"an eye far larger than the template", [](Pt p) { return Pt(400, 600) + (p - Pt(431, 618)) * 40.0f; }, 60,
       40, true},
      {"a grid past 16-bit indices", [](Pt p) { return Pt(400, 600) + (p - Pt(431, 618)) * 40.0f; }, 512, 512, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceFeatureAdapter face = eyesFace(c.eyes);
    InterFacePoint ifp;
    ifp.SetFaceInfo(&face, kW, kH);
    Request left(c.materialW, c.materialH), right(60, 40, Pt(600, 560));
    // What the painter held before is replaced either way.
    const float old[7] = {9, 9, 9, 9, 9, 9, 9};
    const unsigned short oldIx[3] = {0, 0, 0};
    vertex_buffer_push_back(left.buffer, old, 1, oldIx, 3);
    const auto built = ifp.GetTriangleMeshEye(&left.param, &right.param, false);
    EXPECT_EQ(built.first, c.built);
    if (!c.built) {
      EXPECT_EQ(left.vertices().size(), 0u);
      EXPECT_EQ(left.indices().size(), 0u);
      continue;
    }
    const auto v = left.vertices();
    const auto ix = left.indices();
    EXPECT_LE(v.size(), 65536u);
    EXPECT_GT(v.size(), 2000u);
    EXPECT_LT(*std::max_element(ix.begin(), ix.end()), v.size());
    for (const auto& m : v) ASSERT_TRUE(std::isfinite(m.tex0.x) && std::isfinite(m.tex0.y));
  }
}

TEST(InterFacePoint, BrowsAndMouthBuildNothing) {
  FaceFeatureAdapter face = eyesFace([](Pt p) { return p; });
  InterFacePoint ifp;
  ifp.SetFaceInfo(&face, kW, kH);
  Request a(60, 40), b(60, 40);
  const float v[7] = {1, 2, 3, 4, 5, 6, 7};
  const unsigned short ix[3] = {0, 0, 0};
  vertex_buffer_push_back(a.buffer, v, 1, ix, 3);
  EXPECT_EQ(ifp.GetTriangleMeshEyeBrow(&a.param, &b.param), std::make_pair(false, false));
  EXPECT_FALSE(ifp.GetTriangleMeshMouth(nullptr));
  EXPECT_EQ(a.vertices().size(), 1u);
  EXPECT_EQ(b.vertices().size(), 0u);
}

TEST(InterFacePoint, RectAndHelpers) {
  InterFacePoint ifp;
  std::vector<cv::Point_<int>> pts{{10, 10}, {30, 10}, {30, 20}, {10, 20}};
  const cv::Rect_<int> r = ifp.GetRect(pts, 0.5f, 1);
  const cv::Rect box = cv::minAreaRect(pts).boundingRect();
  const float w = box.width * 1.5f, h = box.height * 2.0f;
  const int cx = static_cast<int>(box.x + box.width / 2.0f), cy = static_cast<int>(box.y + box.height / 2.0f);
  EXPECT_EQ(r, cv::Rect_<int>(static_cast<int>(cx - w / 2), static_cast<int>(cy - h / 2), static_cast<int>(w),
                              static_cast<int>(h)));
  EXPECT_TRUE(InEllipse({3, 0}, 3, 1));
  EXPECT_FALSE(InEllipse({3, 0.1f}, 3, 1));
  Pt a(1, 1), b(1.4f, 0.7f);
  EXPECT_TRUE(IsClose(a, b, 0.4f));
  EXPECT_FALSE(IsClose(a, b, 0.3f));
  // The profile of the ellipse (4, 2) mapped onto (4, 1): half as high.
  const Pt s = GetEllipseShrink({10, 11}, {10, 10}, 4, 1, 2, 0, false);
  EXPECT_NEAR(s.x, 10, 1e-5);
  EXPECT_NEAR(s.y, 10.5, 1e-5);
  EXPECT_NEAR(GetEllipseShrink({10, 11}, {10, 10}, 4, 1, 2, 0, true).y, 9.5, 1e-5);
  EXPECT_NEAR(GetEllipseShrink({10, 13}, {10, 10}, 4, 1, 2, 0, false).y, 12, 1e-5);  // outside: shifted by h1 - h2
  // Against an identity mesh a point stays where it is.
  std::unique_ptr<MeshTransform> m(MeshCode::IdentityMesh(4, 4));
  std::vector<glm::vec2> pos, tex;
  for (const MeshVertex& v : m->_vertices) {
    pos.push_back(v.position);
    tex.push_back(glm::vec2(v.texCoord));
  }
  const Pt w0 = GetWarpFeature({37, 61}, 4, 4, pos, tex, 100, 100, 25);
  EXPECT_NEAR(w0.x, 37, 1e-3);
  EXPECT_NEAR(w0.y, 61, 1e-3);
  tex[6] += glm::vec2(0.02f, 0);  // vertex (25, 25) samples 2 px right
  EXPECT_NEAR(GetWarpFeature({25, 25}, 4, 4, pos, tex, 100, 100, 25).x, 23, 1e-3);
  EXPECT_EQ(GetWarpFeature({137, 61}, 4, 4, pos, tex, 100, 100, 25), Pt(137, 61));
  // Vertex (25, 0) only belongs to the upper-right triangle of its cell: at
  // (15, 5) (rx 0.6 ≥ ry 0.2) its weight is 0.4, so 2 px move the point
  // back 0.8; (5, 15) lies in the lower-left triangle and stays.
  tex[6] -= glm::vec2(0.02f, 0);
  tex[1] += glm::vec2(0.02f, 0);
  const Pt upper = GetWarpFeature({15, 5}, 4, 4, pos, tex, 100, 100, 25);
  EXPECT_NEAR(upper.x, 14.2, 1e-3);
  EXPECT_NEAR(upper.y, 5, 1e-3);
  const Pt lower = GetWarpFeature({5, 15}, 4, 4, pos, tex, 100, 100, 25);
  EXPECT_NEAR(lower.x, 5, 1e-3);
  EXPECT_NEAR(lower.y, 15, 1e-3);
}

TEST(InterFacePointDeathTest, RequestsAreChecked) {
  FaceFeatureAdapter face = eyesFace([](Pt p) { return p; });
  Request ok(60, 40);
  MeshParam noTexture = ok.param, noBuffer = ok.param;
  noTexture.texture = nullptr;
  noBuffer.vertex_buffer = nullptr;
  InterFacePoint none, ifp;
  ifp.SetFaceInfo(&face, kW, kH);
  EXPECT_DEATH(none.GetTriangleMeshEye(&ok.param, &ok.param, false),
               "InterFacePoint:[0-9]+: GetTriangleMeshEye: Assertion `m_pFeatures != nullptr' failed");
  EXPECT_DEATH(none.GetTriangleMeshEyeBrow(&ok.param, &ok.param), "m_pFeatures != nullptr");
  EXPECT_DEATH(none.GetTriangleMeshMouth(&ok.param), "m_pFeatures != nullptr");
  EXPECT_DEATH(ifp.GetTriangleMeshEye(nullptr, &ok.param, true), "MeshParamCheck: Assertion `param != nullptr'");
  EXPECT_DEATH(ifp.GetTriangleMeshEye(&ok.param, &noBuffer, true), "param->vertex_buffer != nullptr");
  EXPECT_DEATH(ifp.GetTriangleMeshEyeBrow(&noTexture, &ok.param), "param->texture != nullptr");
}

}  // namespace
