// The brow, eye, pupil and 3D eye painters, their pipeline steps and the
// relighting step: mesh geometry on hand-checked cases, the shared factors,
// missing materials, and each painter's pass against the CPU references.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/FaceRelighting.h"
#include "editsdk/makeuplab/MakeUpEyeBrow.h"
#include "editsdk/makeuplab/MakeUpEyes.h"
#include "editsdk/makeuplab/MakeUpEyes3D.h"
#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/MakeUpPup.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

using Pt = cv::Point_<float>;

std::vector<Pt> rightBrowTemplate() {
  std::vector<Pt> t;
  for (const cv::Point_<int>& p : std_brows_right_features) t.emplace_back(p);
  return t;
}

float dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Restores the shared factors whatever a test set.
struct Factors {
  ~Factors() {
    s_mid_factor_1 = 1.5f;
    s_strech_factor_1 = 0.5f;
    s_enlarge_factor_1 = 1.0f;
  }
};

FaceFeatureAdapter adapterOf(std::vector<Pt> points) {
  FaceFeatureAdapter face;
  face.FacePP106Insert(points.data());
  return face;
}

bool finiteMesh(vertex_buffer_t* mesh) {
  for (const mt::MeshVertex& v : mt::meshVertices(mesh))
    for (float f : {v.position.x, v.position.y, v.tex0.x, v.tex0.y, v.tex1.x, v.tex1.y})
      if (!std::isfinite(f)) return false;
  return true;
}

}  // namespace

// The ring around a brow: every margin point 1.5 edge lengths from its
// edge's midpoint, the tail half the last upper edge's span beyond the tail,
// the inner end on the nose side; 1.7 once an eye step set it.
TEST(BrowGeometry, MarginRingAndTail) {
  Factors restore;
  const std::vector<Pt> T0 = rightBrowTemplate();
  struct Case {
    float mid, strech;
  } cases[] = {{1.5f, 0.5f}, {1.7f, 0.7f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mid);
    s_mid_factor_1 = c.mid;
    s_strech_factor_1 = c.strech;
    std::vector<Pt> T = T0, F = T0;
    BrownPaintPointsInsert(F, T, 1476, 1476, true);
    ASSERT_EQ(T.size(), 19u);
    ASSERT_EQ(F.size(), 19u);
    const int pairs[8][3] = {{0, 1, 9}, {1, 2, 10}, {2, 3, 11}, {3, 4, 12}, {8, 7, 14}, {7, 6, 15}, {6, 5, 16}, {5, 4, 17}};
    for (const auto& p : pairs) {
      const Pt m = (T0[p[0]] + T0[p[1]]) * 0.5f;
      const float edge = dist(T0[p[0]], T0[p[1]]);
      EXPECT_NEAR(dist(T[p[2]], m), c.mid * edge, 0.01f * edge) << p[2];
      // The face ring lands outside the brow, the same distance out.
      EXPECT_NEAR(dist(F[p[2]], m), c.mid * edge, 0.01f * edge) << p[2];
    }
    // Upper ring above, lower ring below.
    EXPECT_LT(T[10].y, T0[1].y);
    EXPECT_GT(T[15].y, T0[7].y);
    EXPECT_NEAR(T[18].x, T0[4].x + c.strech * std::fabs(T0[3].x - T0[4].x), 1e-3);
    EXPECT_NEAR(F[18].x, T[18].x, 1e-3);
    // On the line through the last upper edge.
    const float k = (T0[4].y - T0[3].y) / (T0[4].x - T0[3].x);
    EXPECT_NEAR(T[18].y, T0[4].y + k * (T[18].x - T0[4].x), 0.05f);
    // The inner end lies toward the nose (left of the image-right brow).
    EXPECT_LT(T[13].x, T0[0].x);
    EXPECT_LT(F[13].x, T0[0].x);
  }
}

// A brow drawn upside down and thin (upper edges at y 100, lower ones above
// them, 40 px edges): the probe a fifth of an edge toward the first-choice
// side lands inside a brow thicker than 8 px, so the ring point goes to the
// other side; in a thinner brow the probe crosses it and the first choice
// stays.
TEST(BrowGeometry, ThinUpsideDownBrowTurnsItsRingByTheShortProbe) {
  Factors restore;
  s_mid_factor_1 = 1.5f;
  s_strech_factor_1 = 0.5f;
  struct Case {
    float thickness;
    float upperRingY, lowerRingY;  // of the ring points 9..11 and 14..16
  } cases[] = {
      // Ring 1.5 × 40 below the upper edges, 60 above the lower ones.
      {14, 160, 86 - 60},
      {10, 160, 90 - 60},
      // The probe leaves the brow: upper ring above, lower ring below.
      {6, 100 - 60, 94 + 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thickness);
    const float low = 100 - c.thickness;
    std::vector<Pt> F = {{0, 100}, {40, 100}, {80, 100}, {120, 100}, {160, 100},
                         {120, low}, {80, low},  {40, low},  {0, low}};
    std::vector<Pt> T = rightBrowTemplate();
    BrownPaintPointsInsert(F, T, 1476, 400, true);
    ASSERT_EQ(F.size(), 19u);
    const std::pair<int, Pt> expected[] = {{9, {20, c.upperRingY}},  {10, {60, c.upperRingY}},
                                           {11, {100, c.upperRingY}}, {14, {20, c.lowerRingY}},
                                           {15, {60, c.lowerRingY}},  {16, {100, c.lowerRingY}}};
    for (auto [i, q] : expected) {
      // The slope offsets of the helper leave a little float noise.
      EXPECT_NEAR(F[i].x, q.x, 0.2f) << i;
      EXPECT_NEAR(F[i].y, q.y, 0.2f) << i;
    }
  }
}

// A vertical last brow edge or eye corner line made the tail divide by zero.
TEST(BrowGeometry, VerticalLastEdgesGiveFiniteMeshes) {
  vertex_buffer_t* mesh = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  std::vector<Pt> T = rightBrowTemplate(), F = T;
  F[3].x = F[4].x;
  T[3].x = T[4].x;
  BrownPaintEdgeVertex(F, T, 1476, 1107, 1476, 260, 130, {550, 468}, mesh, true);
  EXPECT_EQ(mesh->vertices->size, 19u);
  EXPECT_EQ(mesh->indices->size, 81u);
  EXPECT_TRUE(finiteMesh(mesh));
  // The tail then sits at the last point itself.
  EXPECT_NEAR(mt::meshVertices(mesh)[18].tex0.y * 1476, F[4].y, 0.05f);
  vertex_buffer_clear(mesh);

  std::vector<Pt> eyeT(std_eye_right_features, std_eye_right_features + 9), eyeF = eyeT;
  eyeF[5].x = eyeF[1].x;
  eyeT[5].x = eyeT[1].x;
  EyeTwiceEdgeVertex(eyeF, eyeT, 1476, 1107, 1476, 282, 160, {551, 539}, mesh, true, false);
  EXPECT_EQ(mesh->vertices->size, 21u);
  EXPECT_TRUE(finiteMesh(mesh));
  vertex_buffer_delete(mesh);
}

TEST(PupilGeometry, MarginScalesTheSquares) {
  struct Case {
    const char* name;
    cv::Point_<float> margin;
    int mw, mh;
    float left, right;  // scale of each eye's half-size
  } cases[] = {
      {"no margin", {0, 0}, 200, 200, 1, 1},
      {"unplaced material", {-1, -1}, 200, 200, 1, 1},
      {"square material", {20, 20}, 200, 200, 1.25f, 1.25f},
      {"wide material: left by x, right by y", {20, 20}, 200, 100, 100.0f / 80, 50.0f / 30},
      {"catalogue lens", {12, 12}, 200, 200, 100.0f / 88, 100.0f / 88},
      {"half the width", {100, 10}, 200, 200, 1, 1},
      {"more than half the height", {10, 60}, 200, 100, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float l = 10, r = 8;
    MakeUpPup::MarginScaled(c.margin, c.mw, c.mh, l, r);
    EXPECT_NEAR(l, 10 * c.left, 1e-4);
    EXPECT_NEAR(r, 8 * c.right, 1e-4);
  }
  vertex_buffer_t* quad = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  PupVertex(quad, {50, 40}, 200, 200, 100, 80, 10, true);
  const auto v = mt::meshVertices(quad);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(mt::meshIndices(quad), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_FLOAT_EQ(v[0].tex0.x, 0.4f);
  EXPECT_FLOAT_EQ(v[2].tex0.y, 0.625f);
  EXPECT_FLOAT_EQ(v[2].position.x, 0.2f);
  EXPECT_EQ(v[0].tex1, glm::vec2(1, 0));  // mirrored
  EXPECT_EQ(v[3].tex1, glm::vec2(1, 1));
  vertex_buffer_delete(quad);
}

TEST(Eyes3DGeometry, MirroredLeftTops) {
  EXPECT_EQ(MirrorSideLeftTop({100, 40}, 300), cv::Point_<int>(707, 40));
  EXPECT_EQ(MirrorSideLeftTop({100, 40}, 400), cv::Point_<int>(607, 40));
}

TEST(RelightingHelpers, NormalMatrix) {
  const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  float n[9];
  GetNormalMatrix(m, n, true);
  EXPECT_EQ(std::vector<float>(n, n + 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  GetNormalMatrix(m, n, false);
  EXPECT_EQ(std::vector<float>(n, n + 9), (std::vector<float>{2, 0, 0, 0, 3, 0, 0, 0, 4}));
  // The unflipped offset midpoint: (0, 0)-(10, 0) gives (5, ±5).
  EXPECT_NEAR(GetMyMiddlePoint({0, 0}, {10, 0}, 0.5f, true).y, 5, 0.01f);
  EXPECT_NEAR(GetMyMiddlePoint({0, 0}, {10, 0}, 0.5f, false).y, -5, 0.01f);
  EXPECT_NEAR(GetMyMiddlePoint({0, 0}, {10, 0}, 0.5f, true).x, 5, 0.01f);
}

namespace {

// A GL fixture with the engine's material table and one face.
class EyePainters : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    points = astronautFace();
    ASSERT_EQ(points.size(), 106u) << "testdata/faces/astronaut_106.json";
    face = adapterOf(points);
  }
  void TearDown() override {
    for (auto& type : materials.materials)
      for (auto& unit : type) unit.texture.deleteTexture();
    EngineGLTest::TearDown();
  }
  void setMaterial(MakeUpMaterialType type, int unit, const RGBAImage& image, Pt leftTop) {
    mt::upload(materials.materials[type][unit].texture, image);
    materials.materials[type][unit].left_top = leftTop;
  }
  template <class Part>
  void prepare(Part& part) {
    part.SetGPURender(render.get());
    part.SetMaterails(&materials);
    part.SetFeatures(&face);
  }

  // An eye or brow material on the template canvas: a soft horizontal band
  // with stripes, alpha and red carrying the same shape.
  static RGBAImage stripes(int w, int h, uint8_t g) {
    RGBAImage m(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float a = std::sin(3.14159f * (y + 0.5f) / h) * (x % 12 < 6 ? 1.0f : 0.6f);
        uint8_t* p = m.at(x, y);
        p[0] = static_cast<uint8_t>(255 * a);
        p[1] = g;
        p[2] = static_cast<uint8_t>(x * 255 / w);
        p[3] = static_cast<uint8_t>(255 * a);
      }
    return m;
  }

  _MaterialUnits materials;
  std::vector<Pt> points;  // the astronaut's landmarks
  FaceFeatureAdapter face;
};

// The CPU reference of BlendMeshRender over image: every unit's mesh drawn
// with the blend program reading the untouched image.
struct Reference {
  FImage image;
  std::vector<uint8_t> edge;
};
Reference referenceBlend(const FImage& photo, const std::vector<std::pair<vertex_buffer_t*, const FImage*>>& units,
                         int program, float strength, glm::vec4 colour, const FImage* mask = nullptr) {
  Reference r{photo, std::vector<uint8_t>(static_cast<size_t>(photo.width) * photo.height, 0)};
  mt::ProgramInputs pin;
  pin.unit[0] = &photo;
  pin.unit[2] = mask;
  pin.blendColor = colour;
  std::vector<uint8_t> e;
  for (auto [mesh, material] : units) {
    pin.unit[1] = material;
    pin.attParam = {strength, mask ? 1.0f : 0.0f, 0, 0};
    mt::meshPass(r.image, mt::meshVertices(mesh), mt::meshIndices(mesh),
                 [&](const mt::Varyings& v) { return mt::referenceFragment(program, pin, v.tex0, v.tex1); }, &e,
                 1.5f);
    for (size_t p = 0; p < e.size(); ++p) r.edge[p] |= e[p];
  }
  return r;
}

// A copy of a mesh that outlives the painter's clearing.
struct KeptMesh {
  vertex_buffer_t* mesh = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  ~KeptMesh() { vertex_buffer_delete(mesh); }
};

}  // namespace

// Brows: both meshes mapped through the template brow, the left one reading
// the material mirrored; the pass matches the reference of its program.
TEST_F(EyePainters, BrowsAgainstTheReference) {
  const RGBAImage image = photo();
  ASSERT_GT(image.width, 0) << "run scripts/setup for the test photos";
  const int W = image.width, H = image.height;
  const RGBAImage mat = stripes(260, 130, 90);
  setMaterial(MATERIAL_BROW_REGION_MASK, 0, mat, {550, 468});
  MakeUpActionParam p;
  p.strength = 70;
  p.blend_type = MU_BLEND_MULTIPLY;
  p.color[0] = 120;
  p.color[1] = 80;
  p.color[2] = 60;
  MakeUpRealTimePart part;
  prepare(part);

  // The meshes the painter draws, built the same way.
  KeptMesh right, left;
  std::vector<Pt> T = rightBrowTemplate();
  BrownPaintEdgeVertex(std::vector<Pt>(face.brows_right, face.brows_right + 9), T, 1476, W, H, 260, 130, {550, 468},
                       right.mesh, true);
  for (Pt& t : T) t.x = 2 * (550 + 130) - t.x;
  BrownPaintEdgeVertex(std::vector<Pt>(face.brows_left, face.brows_left + 9), T, 1476, W, H, 260, 130, {550, 468},
                       left.mesh, false);
  // The mirrored left brow samples the material where the right one does.
  const auto rv = mt::meshVertices(right.mesh), lv = mt::meshVertices(left.mesh);
  for (size_t i = 0; i < rv.size(); ++i) {
    EXPECT_NEAR(rv[i].tex1.x, lv[i].tex1.x, 2e-4) << i;
    EXPECT_NEAR(rv[i].tex1.y, lv[i].tex1.y, 2e-4) << i;
  }

  auto in = texture(image);
  GLTexture out;
  out.setSize(W, H);
  p.perform_style = 0;
  ASSERT_TRUE(part.BrownsColor(in.get(), &out, &p));
  EXPECT_EQ(p.perform_style, 1);
  EXPECT_EQ(part.EyeBrow().RightMesh()->vertices->size, 0u);
  EXPECT_EQ(part.EyeBrow().LeftMesh()->vertices->size, 0u);
  const FImage photoF = FImage::fromRGBA(image), matF = FImage::fromRGBA(mat);
  const Reference ref = referenceBlend(photoF, {{right.mesh, &matF}, {left.mesh, &matF}}, 5, 0.7f,
                                       glm::vec4(120 / 255.0f, 80 / 255.0f, 60 / 255.0f, 1));
  const RGBAImage result = mt::readBack(out);
  EXPECT_TRUE(mt::nearImage(result, ref.image.toRGBA(), 2, &ref.edge));
  EXPECT_NE(result.pixels, image.pixels);

  // Moving the material's left-top moves what each vertex samples by as
  // much; template points left of or above it read its first column or row.
  KeptMesh base, moved, clamped;
  const std::vector<Pt> browR(face.brows_right, face.brows_right + 9);
  BrownPaintEdgeVertex(browR, rightBrowTemplate(), 1476, W, H, 260, 130, {550, 410}, base.mesh, true);
  BrownPaintEdgeVertex(browR, rightBrowTemplate(), 1476, W, H, 260, 130, {540, 400}, moved.mesh, true);
  BrownPaintEdgeVertex(browR, rightBrowTemplate(), 1476, W, H, 260, 130, {550, 530}, clamped.mesh, true);
  const auto bv = mt::meshVertices(base.mesh), mv = mt::meshVertices(moved.mesh), cv = mt::meshVertices(clamped.mesh);
  for (size_t i = 0; i < mv.size(); ++i) {
    EXPECT_NEAR((mv[i].tex1.x - bv[i].tex1.x) * 260, 10, 1e-3) << i;
    EXPECT_NEAR((mv[i].tex1.y - bv[i].tex1.y) * 130, 10, 1e-3) << i;
  }
  for (int i : {1, 2, 3, 10, 11, 12}) EXPECT_EQ(cv[static_cast<size_t>(i)].tex1.y, 0) << i;
}

// Missing materials: the painter's line, the pipeline's copy and error.
TEST_F(EyePainters, MissingMaterialsAreReportedAndCopied) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  std::vector<std::vector<Pt>> faces{points};
  api.SetFeatures(faces);
  const int W = 512, H = 512;
  const RGBAImage image = RGBAImage::noise(W, H, 3);
  struct Case {
    MakeUpActionType action;
    bool realTime;
    std::string lines;
  } cases[] = {
      {ACTION_BROWS_BROW_COLOR_PAINT, true,
       "QVMakeUpLab::WMakeUpBrows - Run - brow material config failed.\n"
       "QVMakeUpLab::Runpipeline - RunPipeline - error, action:10 run error\n"},
      {ACTION_EYES_LINE, false,
       "QVMakeUpLab::MakeUpUniversalPart - MakeUpUniversalPart - "
       "m_pMaterials->materials[MATERIAL_EYE_LINE][0].texture.getWidth() > 0\n"
       "QVMakeUpLab::Runpipeline - RunPipeline - error, action:4 run error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    MakeUpActionParam p;
    p.strength = 60;
    api.SetActionParam(c.action, &p);
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    testing::internal::CaptureStderr();
    if (c.realTime) {
      ASSERT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), W, H, true));
    } else {
      ASSERT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), W, H, true));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
    EXPECT_EQ(mt::readBack(out).pixels, image.pixels);
    p.strength = 0;
    api.SetActionParam(c.action, &p);
  }
  // The 3D painter names its own missing material.
  MakeUpEyes3D eyes3D;
  FaceMorphing morphing;
  GLTexture mask;
  eyes3D.SetFaceMorphing(&morphing, nullptr);
  eyes3D.SetEyeRegionMask(&mask);
  MakeUpActionParam p;
  _MakeUpAction action;
  action.param = &p;
  FaceFeatureAdapter f = adapterOf(faces[0]);
  auto in = texture(image);
  GLTexture out;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(eyes3D.Run(&f, &action, in.get(), &out, render.get()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::WDecorationEyeShadows - Run - eye decoration material not been configed\n");
}

// The eye step's factors, per mapping and style; the brows drawn after it
// keep them.
TEST_F(EyePainters, EyeMappingSetsTheSharedFactors) {
  Factors restore;
  const int W = 512, H = 512;
  const RGBAImage mat = stripes(282, 160, 40);
  for (MakeUpMaterialType t : {MATERIAL_EYE_SHADOW, MATERIAL_EYE_LINE, MATERIAL_EYE_LASH}) {
    setMaterial(t, 0, mat, {551, 539});
    setMaterial(t, 1, mat, {274, 538});
  }
  MakeUpStaticPart part;
  prepare(part);
  struct Case {
    Enum_EyeMappingType type;
    int style;
    float enlarge, mid, strech;
  } cases[] = {{EYE_MAPPING_SHADOW, 0, 1.5f, 1.7f, 0.7f}, {EYE_MAPPING_LASH, 0, 1.0f, 1.5f, 0.5f},
               {EYE_MAPPING_LASH, 2, 1.5f, 1.7f, 0.7f},   {EYE_MAPPING_LINE, 0, 1.0f, 1.5f, 0.5f},
               {EYE_MAPPING_LINE, 1, 1.5f, 1.7f, 0.7f},   {static_cast<Enum_EyeMappingType>(7), 0, 1.5f, 1.7f, 0.7f}};
  auto in = texture(RGBAImage::noise(W, H, 4));
  GLTexture out;
  out.setSize(W, H);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " style " << c.style);
    MakeUpActionParam p;
    p.strength = 50;
    p.perform_style = c.style;
    ASSERT_TRUE(part.EyesMapping(c.type, in.get(), &out, &p, true));
    EXPECT_FLOAT_EQ(s_enlarge_factor_1, c.enlarge);
    EXPECT_FLOAT_EQ(s_mid_factor_1, c.mid);
    EXPECT_FLOAT_EQ(s_strech_factor_1, c.strech);
    EXPECT_EQ(part.Eyes().LeftMesh()->vertices->size, 0u);
    EXPECT_EQ(part.Eyes().RightMesh()->vertices->size, 0u);
  }
  // Brows after a shadow: 1.7 edge lengths out.
  MakeUpActionParam p;
  ASSERT_TRUE(part.EyesMapping(EYE_MAPPING_SHADOW, in.get(), &out, &p, false));
  std::vector<Pt> T = rightBrowTemplate(), F = T;
  BrownPaintPointsInsert(F, T, 1476, 1476, true);
  EXPECT_NEAR(dist(T[9], (T[0] + T[1]) * 0.5f), 1.7f * dist(T[0], T[1]), 0.02f);
}

// Real time: the first eye module builds the meshes for its material; the
// next one draws through them with its own textures.
TEST_F(EyePainters, EyeModulesOfOneRunShareOneMesh) {
  const RGBAImage image = photo();
  ASSERT_GT(image.width, 0) << "run scripts/setup for the test photos";
  const int W = image.width, H = image.height;
  const RGBAImage shadow = stripes(282, 160, 40), line = stripes(240, 120, 200);
  setMaterial(MATERIAL_EYE_SHADOW, 0, shadow, {551, 539});
  setMaterial(MATERIAL_EYE_SHADOW, 1, shadow, {274, 538});
  setMaterial(MATERIAL_EYE_LINE, 0, line, {560, 560});
  setMaterial(MATERIAL_EYE_LINE, 1, line, {290, 560});
  MakeUpRealTimePart part;
  prepare(part);
  MakeUpActionParam ps, pl;
  ps.strength = 50;
  ps.blend_type = MU_BLEND_MULTIPLY;
  pl.strength = 80;
  _ActionModulePair m3, m4;
  m3.module = MODULE_EYE_SHADOW;
  m3.params[ACTION_EYES_SHADOW] = &ps;
  m3.is_first = true;
  m4.module = MODULE_EYE_LINE;
  m4.params[ACTION_EYES_LINE] = &pl;
  m4.is_last = true;
  std::vector<_ActionModulePair*> list{&m3, &m4};
  auto in = texture(image);
  GLTexture out;
  out.setSize(W, H);
  ASSERT_TRUE(part.RunPipeline(in.get(), &out, list, nullptr));
  const RGBAImage result = mt::readBack(out);

  // The meshes kept are those of the shadow's material, now bound to the
  // line's textures.
  ASSERT_EQ(part.Eyes().MeshedEyes(), std::make_pair(true, true));
  const auto& units = part.Eyes().EyeUnits();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].material, &materials.materials[MATERIAL_EYE_LINE][0].texture);
  EXPECT_EQ(units[1].material, &materials.materials[MATERIAL_EYE_LINE][1].texture);
  InterFacePoint points;
  points.SetFaceInfo(&face, W, H);
  KeptMesh l, r;
  MeshParam lp{l.mesh, &materials.materials[MATERIAL_EYE_SHADOW][1].texture, {274, 538}};
  MeshParam rp{r.mesh, &materials.materials[MATERIAL_EYE_SHADOW][0].texture, {551, 539}};
  ASSERT_EQ(points.GetTriangleMeshEye(&lp, &rp, true), std::make_pair(true, true));
  const auto kept = mt::meshVertices(units[0].mesh), built = mt::meshVertices(r.mesh);
  ASSERT_EQ(kept.size(), built.size());
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i].tex1, built[i].tex1) << i;

  // Both draws against the reference: shadow, then line over it.
  const FImage photoF = FImage::fromRGBA(image), sF = FImage::fromRGBA(shadow), lF = FImage::fromRGBA(line);
  const Reference first = referenceBlend(photoF, {{r.mesh, &sF}, {l.mesh, &sF}}, 5, 0.5f, glm::vec4(0, 0, 0, -1));
  const Reference second = referenceBlend(first.image, {{r.mesh, &lF}, {l.mesh, &lF}}, 3, 0.8f, glm::vec4(0, 0, 0, -1));
  std::vector<uint8_t> edge = first.edge;
  for (size_t p = 0; p < edge.size(); ++p) edge[p] |= second.edge[p];
  EXPECT_TRUE(mt::nearImage(result, second.image.toRGBA(), 2, &edge));
}

// The still road's eye step through the service's grid, and the edge mesh of
// the plain variant, against the reference.
TEST_F(EyePainters, GridAndEdgeMeshesAgainstTheReference) {
  Factors restore;
  const RGBAImage image = photo();
  ASSERT_GT(image.width, 0) << "run scripts/setup for the test photos";
  const int W = image.width, H = image.height;
  const RGBAImage right = stripes(282, 160, 40), left = stripes(282, 160, 160);
  setMaterial(MATERIAL_EYE_LASH, 0, right, {551, 539});
  setMaterial(MATERIAL_EYE_LASH, 1, left, {274, 538});
  MakeUpStaticPart part;
  prepare(part);
  const FImage photoF = FImage::fromRGBA(image), rF = FImage::fromRGBA(right), lF = FImage::fromRGBA(left);
  for (bool better : {true, false}) {
    SCOPED_TRACE(better ? "grid" : "edge");
    MakeUpActionParam p;
    p.strength = 90;
    p.perform_style = 1;
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    ASSERT_TRUE(part.EyesMapping(EYE_MAPPING_LASH, in.get(), &out, &p, better));
    KeptMesh rm, lm;
    if (better) {
      InterFacePoint points;
      points.SetFaceInfo(&face, W, H);
      MeshParam lp{lm.mesh, &materials.materials[MATERIAL_EYE_LASH][1].texture, {274, 538}};
      MeshParam rp{rm.mesh, &materials.materials[MATERIAL_EYE_LASH][0].texture, {551, 539}};
      points.GetTriangleMeshEye(&lp, &rp, false);
    } else {
      std::vector<Pt> fr(face.eye_right, face.eye_right + 9), fl(face.eye_left, face.eye_left + 9);
      std::vector<Pt> tr(std_eye_right_features, std_eye_right_features + 9);
      std::vector<Pt> tl(std_eye_left_features, std_eye_left_features + 9);
      EyeTwiceEdgeVertex(fr, tr, 1476, W, H, 282, 160, {551, 539}, rm.mesh, true, false);
      EyeTwiceEdgeVertex(fl, tl, 1476, W, H, 282, 160, {274, 538}, lm.mesh, false, false);
      EXPECT_EQ(rm.mesh->vertices->size, 21u);
    }
    const Reference ref = referenceBlend(photoF, {{rm.mesh, &rF}, {lm.mesh, &lF}}, 3, 0.9f, glm::vec4(0, 0, 0, -1));
    const RGBAImage result = mt::readBack(out);
    EXPECT_TRUE(mt::nearImage(result, ref.image.toRGBA(), 2, &ref.edge));
    EXPECT_NE(result.pixels, image.pixels);
  }
}

// Pupils: a quarter of the eye's width from the landmarks, the margin
// enlarging it, the mask limiting it, closed eyes drawing nothing.
TEST_F(EyePainters, PupilsAgainstTheReference) {
  const RGBAImage image = photo();
  ASSERT_GT(image.width, 0) << "run scripts/setup for the test photos";
  const int W = image.width, H = image.height;
  RGBAImage lens(100, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = lens.at(x, y);
      p[0] = 40;
      p[1] = static_cast<uint8_t>(x * 2);
      p[2] = static_cast<uint8_t>(200 - y);
      p[3] = std::hypot(x - 49.5, y - 49.5) < 40 ? 220 : 0;
    }
  setMaterial(MATERIAL_EYE_PUP, 0, lens, {10, 10});
  RGBAImage maskImage(W / 2, H / 2);
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < W / 2; ++x) {
      uint8_t* p = maskImage.at(x, y);
      p[0] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
      p[1] = p[2] = 0;
      p[3] = 255;
    }
  auto mask = texture(maskImage);
  MakeUpRealTimePart part;
  prepare(part);
  const FImage photoF = FImage::fromRGBA(image), lensF = FImage::fromRGBA(lens), maskF = FImage::fromRGBA(maskImage);
  struct Case {
    const char* name;
    bool leftOpen, rightOpen;
  } cases[] = {{"both open", true, true}, {"left closed", false, true}, {"both closed", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pt> pts = points;
    if (!c.leftOpen)
      for (int l : {54, 72, 53, 57, 73, 56}) pts[l].y = pts[104].y;
    if (!c.rightOpen)
      for (int l : {59, 75, 60, 62, 76, 63}) pts[l].y = pts[105].y;
    face = adapterOf(pts);
    MakeUpActionParam p;
    p.strength = 80;
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    cv::Point_<float> margin(10, 10);
    ASSERT_TRUE(part.PupBeauty(in.get(), &out, mask.get(), &p, margin));
    const RGBAImage result = mt::readBack(out);
    KeptMesh l, r;
    std::vector<std::pair<vertex_buffer_t*, const FImage*>> units;
    const float scale = 50.0f / 40;
    if (c.leftOpen) {
      PupVertex(l.mesh, Pt(cvRound(face.eye_left[0].x), cvRound(face.eye_left[0].y)), 100, 100, W, H,
                0.25f * Distance(face.eye_left[1], face.eye_left[5]) * scale, false);
      units.push_back({l.mesh, &lensF});
    }
    if (c.rightOpen) {
      PupVertex(r.mesh, Pt(cvRound(face.eye_right[0].x), cvRound(face.eye_right[0].y)), 100, 100, W, H,
                0.25f * Distance(face.eye_right[1], face.eye_right[5]) * scale, false);
      units.push_back({r.mesh, &lensF});
    }
    const Reference ref = referenceBlend(photoF, units, 3, 0.8f, glm::vec4(0, 0, 0, -1), &maskF);
    EXPECT_TRUE(mt::nearImage(result, ref.image.toRGBA(), 2, &ref.edge));
    EXPECT_EQ(result.pixels == image.pixels, units.empty());
  }
}

// The 3D steps with the empty fitting records draw nothing; relighting
// copies. Whatever the style or light, the output is the input.
TEST_F(EyePainters, ThreeDStepsAndRelightingLeaveTheInput) {
  const int W = 200, H = 240;
  const RGBAImage image = RGBAImage::noise(W, H, 8);
  setMaterial(STATIC_MATERIAL_EYE_SHADOW_3D, 0, stripes(300, 180, 60), {100, 520});
  setMaterial(STATIC_MATERIAL_EYE_SHADOW_3D, 1, stripes(300, 180, 200), {100, 520});
  MakeUpStaticPart part;
  prepare(part);
  FaceMorphing morphing;
  FittedFace fitted = morphing.FaceShapeFit(&face, W, H);
  auto mask = texture(RGBAImage::filled(W / 2, H / 2, 255, 0, 0, 128));
  for (int style : {0, 1, 2, 3, 9}) {
    SCOPED_TRACE(style);
    MakeUpActionParam p;
    p.strength = 90;
    p.perform_style = style;
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    ASSERT_TRUE(part.EyeShadows3DMapping(in.get(), &out, mask.get(), &p, &morphing, &fitted));
    EXPECT_EQ(mt::readBack(out).pixels, image.pixels);
  }
  // No face-shape model: the step fails and the pipeline copies.
  {
    MakeUpActionParam p;
    p.strength = 90;
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(part.EyeShadows3DMapping(in.get(), &out, mask.get(), &p, nullptr, &fitted));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  }
  for (float strength : {10.0f, 100.0f}) {
    MakeUpActionParam p;
    p.strength = strength;
    p.lighting_pos[0] = -300;
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    ASSERT_TRUE(part.FaceRelighting3D(in.get(), &out, mask.get(), &p, &morphing, fitted));
    EXPECT_EQ(mt::readBack(out).pixels, image.pixels);
  }
  // The relighting mask needs the fitted head, which the hook does not give.
  FaceRelighting relighting;
  relighting.SetDepends(render.get(), &morphing, mask.get());
  GLTexture m, work;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(relighting.EllipseFit(&face, fitted, W, H, &m, &work));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "QVMakeUpLab::FaceRelighting - EllipseFit - head points missing\n");
  EXPECT_EQ(m.getWidth(), 0);
}

// A face half off the image, or far off it: every eye painter and the
// pre-pass still answer, and the image that comes back is whole.
TEST_F(EyePainters, FacesOffTheImage) {
  const RGBAImage image = photo();
  ASSERT_GT(image.width, 0);
  const int W = image.width, H = image.height;
  const RGBAImage brow = stripes(260, 130, 90), eye = stripes(282, 160, 40), lens = stripes(100, 100, 200);
  for (float dx : {-190.0f, 330.0f, 5000.0f}) {
    SCOPED_TRACE(dx);
    QuvanaMakeUpAPI api;
    ASSERT_TRUE(api.Initialize(nullptr, nullptr));
    std::vector<Pt> moved = points;
    for (Pt& p : moved) p.x += dx;
    std::vector<std::vector<Pt>> faces{moved};
    api.SetFeatures(faces);
    Pt browAt(550, 468), right(551, 539), left(274, 538), margin(10, 10);
    api.SetMaterial(MATERIAL_BROW_REGION_MASK, const_cast<uint8_t*>(brow.pixels.data()), 260, 130, 0, &browAt);
    for (MakeUpMaterialType t : {MATERIAL_EYE_SHADOW, MATERIAL_EYE_LINE, MATERIAL_EYE_LASH}) {
      api.SetMaterial(t, const_cast<uint8_t*>(eye.pixels.data()), 282, 160, 0, &right);
      api.SetMaterial(t, const_cast<uint8_t*>(eye.pixels.data()), 282, 160, 1, &left);
    }
    api.SetMaterial(MATERIAL_EYE_PUP, const_cast<uint8_t*>(lens.pixels.data()), 100, 100, 0, &margin);
    for (MakeUpActionType a : {ACTION_BROWS_BROW_COLOR_PAINT, ACTION_EYES_SHADOW, ACTION_EYES_LINE, ACTION_EYES_LASH,
                               ACTION_EYES_PUP, ACTION_MOUTH_LIPS_PAINT}) {
      MakeUpActionParam p;
      p.strength = 70;
      p.perform_style = 3;
      api.SetActionParam(a, &p);
    }
    std::vector<MakeUpActionType> actions{ACTION_EYES_PUP, ACTION_MOUTH_LIPS_PAINT};
    RGBAImage pixels = image;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(api.RunMakeUpCPUPart(PIXEL_MODE_RGBA, pixels.pixels.data(), W, H, W * 4, actions, false));
    for (bool realTime : {true, false}) {
      auto in = texture(image);
      GLTexture out;
      out.setSize(W, H);
      if (realTime) {
        EXPECT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), W, H, true));
      } else {
        EXPECT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), W, H, true));
      }
      const RGBAImage result = mt::readBack(out);
      for (size_t i = 3; i < result.pixels.size(); i += 4) ASSERT_EQ(result.pixels[i], 255) << i / 4;
      // Far off the image nothing of the face is drawn.
      if (dx > 1000) {
        EXPECT_EQ(result.pixels, image.pixels);
      }
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
  }
}

// Two faces in one render draw as the two faces one after the other: each
// takes the pre-pass it measured (its own pupils), not the first face's.
TEST_F(EyePainters, EachFaceTakesItsOwnPrePass) {
  const RGBAImage image = photo();
  ASSERT_GT(image.width, 0);
  const int W = image.width, H = image.height;
  const RGBAImage lens = stripes(100, 100, 200), region = RGBAImage::filled(64, 64, 255, 255, 255, 255);
  std::vector<Pt> other = points;
  for (Pt& p : other) p.x += 140;
  auto run = [&](std::vector<std::vector<Pt>> faces, const RGBAImage& from) {
    QuvanaMakeUpAPI api;
    EXPECT_TRUE(api.Initialize(nullptr, nullptr));
    api.SetFeatures(faces);
    Pt margin(10, 10);
    api.SetMaterial(MATERIAL_EYE_PUP, const_cast<uint8_t*>(lens.pixels.data()), 100, 100, 0, &margin);
    api.SetMaterial(MATERIAL_DEFECT_REGION_MASK, const_cast<uint8_t*>(region.pixels.data()), 64, 64, 0, nullptr);
    MakeUpActionParam p;
    p.strength = 70;
    api.SetActionParam(ACTION_EYES_PUP, &p);
    std::vector<MakeUpActionType> actions{ACTION_EYES_PUP};
    RGBAImage pixels = image;  // both renders measure the same photo
    EXPECT_TRUE(api.RunMakeUpCPUPart(PIXEL_MODE_RGBA, pixels.pixels.data(), W, H, W * 4, actions, false));
    auto in = texture(from);
    GLTexture out;
    out.setSize(W, H);
    EXPECT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), W, H, true));
    return mt::readBack(out);
  };
  testing::internal::CaptureStdout();
  const RGBAImage both = run({points, other}, image);
  const RGBAImage first = run({points}, image);
  const RGBAImage then = run({other}, first);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(mt::nearImage(first, image, 0)) << "the first face's pupils are drawn";
  EXPECT_FALSE(mt::nearImage(then, first, 0)) << "and the second face's";
  EXPECT_TRUE(mt::nearImage(both, then, 0));
}

// The painters draw on their source and hand its name on. A first step must not take the caller's
// input for that: its pixels would carry the makeup into the next render, and a work texture would
// keep its name and draw into it later.
TEST_F(EyePainters, RendersLeaveTheCallersTexturesAlone) {
  const RGBAImage image = photo();
  ASSERT_GT(image.width, 0);
  const int W = image.width, H = image.height;
  const RGBAImage eye = stripes(282, 160, 40);
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  std::vector<std::vector<Pt>> faces{points};
  api.SetFeatures(faces);
  Pt right(551, 539), left(274, 538);
  api.SetMaterial(MATERIAL_EYE_SHADOW, const_cast<uint8_t*>(eye.pixels.data()), 282, 160, 0, &right);
  api.SetMaterial(MATERIAL_EYE_SHADOW, const_cast<uint8_t*>(eye.pixels.data()), 282, 160, 1, &left);
  MakeUpActionParam p;
  p.strength = 70;
  api.SetActionParam(ACTION_EYES_SHADOW, &p);  // a face step alone, no colour step before it
  for (bool realTime : {true, false}) {
    SCOPED_TRACE(realTime);
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    const GLuint inName = in->getValue(), outName = out.getValue();
    std::vector<RGBAImage> results;
    for (int run = 0; run < 3; ++run) {
      if (realTime) {
        ASSERT_TRUE(api.RunRealTimeMakeUp(inName, outName, W, H, true));
      } else {
        ASSERT_TRUE(api.RunStaticMakeUp(inName, outName, W, H, true));
      }
      results.push_back(mt::readBack(out));
      EXPECT_TRUE(mt::readBack(*in).pixels == image.pixels) << "the input after run " << run;
    }
    EXPECT_FALSE(results[0].pixels == image.pixels) << "the shadow was drawn";
    EXPECT_TRUE(results[1].pixels == results[0].pixels) << "a second render adds nothing";
    EXPECT_TRUE(results[2].pixels == results[0].pixels) << "nor a third";
    std::vector<GLTexture*> work;
    if (realTime) {
      work = {api.GetRender()->GetRealTimePart()->SourceTexture(), api.GetRender()->GetRealTimePart()->TargetTexture()};
    } else {
      work = {api.GetRender()->GetStaticPart()->SourceTexture(), api.GetRender()->GetStaticPart()->TargetTexture()};
    }
    for (GLTexture* t : work) {
      EXPECT_NE(t->getValue(), inName);
      EXPECT_NE(t->getValue(), outName);
    }
  }
}
