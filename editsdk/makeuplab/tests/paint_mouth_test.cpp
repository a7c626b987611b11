// Lips and teeth: the lip curve and meshes on hand-worked cases, and the
// painters' passes against the CPU references of the store programs.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpLipstick.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"
#include "editsdk/makeuplab/MakeUpTooth.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

using IPoints = std::vector<cv::Point_<int>>;

struct Mesh {
  vertex_buffer_t* vb = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  ~Mesh() { vertex_buffer_delete(vb); }
};

TEST(LipCurve, ClosedBezierFitOfASquare) {
  // Midpoints (50, 0), (100, 50), (50, 100), (0, 50); the control points
  // of corner (0, 0) are its offset midpoints pulled in to 0.6: (-15, 15)
  // and (15, -15). Each side bulges out by 11 at its middle (t = 0.5).
  IPoints out;
  MakeUpLipstick::CubicBezierFit({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, out, 0);
  const IPoints expected = {{0, 0}, {50, -11}, {100, 0}, {111, 50}, {100, 100}, {50, 111}, {0, 100}, {-11, 50}, {0, 0}};
  EXPECT_EQ(out, expected);
  // A lopsided triangle: the middle sample is the one halving the length.
  out.clear();
  MakeUpLipstick::CubicBezierFit({{0, 0}, {90, 10}, {30, 70}}, out, 0);
  const IPoints tri = {{0, 0}, {46, -2}, {90, 10}, {66, 44}, {30, 70}, {6, 38}, {0, 0}};
  EXPECT_EQ(out, tri);
  EXPECT_FLOAT_EQ(MakeUpLipstick::Bezier3Func(1, 3, 5, 7, 9), 3);
  EXPECT_FLOAT_EQ(MakeUpLipstick::Bezier3Func(0, 3, 5, 7, 9), 9);
  EXPECT_FLOAT_EQ(MakeUpLipstick::Bezier3Func(0.5f, 0, 8, 0, 0), 3);
}

TEST(LipCurve, TenLandmarksGiveTwentyOneCurveAndFortyMeshPoints) {
  IPoints lip;
  for (int i = 0; i < 10; ++i) {
    const double a = 2 * M_PI * i / 10;
    lip.emplace_back(static_cast<int>(500 + 90 * std::cos(a)), static_cast<int>(600 + 30 * std::sin(a)));
  }
  IPoints curve;
  MakeUpLipstick::CubicBezierFit(lip, curve, 0);
  ASSERT_EQ(curve.size(), 21u);
  EXPECT_EQ(curve.front(), curve.back());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(curve[2 * i], lip[i]) << i;
  const float w = 12;
  const IPoints mesh = GetLipsMeshVertex(curve, w, 1000, 1000, false);
  ASSERT_EQ(mesh.size(), 40u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(mesh[i], curve[i]);
    // Band point 20 + i: outside the outline, w from the middle of edge i.
    const cv::Point2f band(mesh[20 + i]);
    EXPECT_LT(cv::pointPolygonTest(curve, band, false), 0) << i;
    const cv::Point2f mid((curve[i].x + curve[i + 1].x) / 2.0f, (curve[i].y + curve[i + 1].y) / 2.0f);
    EXPECT_NEAR(cv::norm(band - mid), w, 1.5) << i;
  }
}

TEST(LipCurve, VerticesCarryImageAndTemplateCoordinates) {
  Mesh quad;
  LipsPaintVertex(quad.vb, {10, 20}, 40, 30, 100, 200);
  const auto v = mt::meshVertices(quad.vb);
  ASSERT_EQ(v.size(), 4u);
  const float expect[4][6] = {{-0.8f, -0.8f, 0.1f, 0.1f, 0, 0},
                              {0.0f, -0.8f, 0.5f, 0.1f, 1, 0},
                              {0.0f, -0.5f, 0.5f, 0.25f, 1, 1},
                              {-0.8f, -0.5f, 0.1f, 0.25f, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(v[i].position.x, expect[i][0], 1e-6) << i;
    EXPECT_NEAR(v[i].position.y, expect[i][1], 1e-6) << i;
    EXPECT_NEAR(v[i].tex0.x, expect[i][2], 1e-6) << i;
    EXPECT_NEAR(v[i].tex0.y, expect[i][3], 1e-6) << i;
    EXPECT_NEAR(v[i].tex1.x, expect[i][4], 1e-6) << i;
    EXPECT_NEAR(v[i].tex1.y, expect[i][5], 1e-6) << i;
  }
  EXPECT_EQ(mt::meshIndices(quad.vb), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

  // Template point (459, 870) of a material at (430, 816), 250 × 160.
  Mesh lips;
  FillLipsVertex(lips.vb, {{50, 80}, {60, 90}}, lips_down_index, 3, {{459, 870}, {680, 976}}, {430, 816}, 100, 200,
                 250, 160);
  const auto w = mt::meshVertices(lips.vb);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NEAR(w[0].tex0.x, 0.5, 1e-6);
  EXPECT_NEAR(w[0].tex0.y, 0.4, 1e-6);
  EXPECT_NEAR(w[0].tex1.x, 29 / 250.0, 1e-6);
  EXPECT_NEAR(w[0].tex1.y, 54 / 160.0, 1e-6);
  EXPECT_NEAR(w[1].tex1.x, 1, 1e-6);
  EXPECT_NEAR(w[1].tex1.y, 1, 1e-6);
}

TEST(LipCurve, ClosedMouthLipMeshesMeetWithoutAGap) {
  std::vector<cv::Point_<float>> pts = templateFace(0.5f);
  // Close the mouth: the inner lines on one another.
  for (int i : {97, 98, 99}) pts[i].y = pts[200 - i].y;  // 97 on 103, 98 on 102, 99 on 101
  FaceFeatureAdapter face;
  face.FacePP106Insert(pts.data());
  ASSERT_FALSE(InterFaceMask::IsMouthOpen(&face));
  GLTexture fake;
  fake.setTextureValue(250, 160, 1, false);  // only its size is read
  _AssetsUnit unit{{430, 816}, &fake};
  MakeUpLipstick lips;
  ASSERT_TRUE(lips.BuildLipCurve(&face, 600, 800, &unit, &unit));
  ASSERT_EQ(lips.UpperMesh().size(), 40u);
  ASSERT_EQ(lips.LowerMesh().size(), 40u);
  EXPECT_EQ(lips.UpperBuffer()->vertices->size, 40u);
  EXPECT_EQ(lips.LowerBuffer()->indices->size, 186u);
  EXPECT_EQ(lips.UpperBuffer()->indices->size, 180u);
  // The upper lip's closing side (landmarks 101..103, outline 14..18)
  // runs on the lower lip's inner outline.
  const IPoints lowerOutline(lips.LowerMesh().begin(), lips.LowerMesh().begin() + 20);
  for (int i = 14; i <= 18; ++i)
    EXPECT_LE(std::abs(cv::pointPolygonTest(lowerOutline, cv::Point2f(lips.UpperMesh()[i]), true)), 1.5) << i;
  fake.setTextureValue(0, 0, MU_GL_INVALID_VALUE, false);
}

TEST(LipCurve, OutlinesRunThroughTheirLandmarksAndTheBandIsSixTenthsOfTheLowerLip) {
  // Even outline points are the landmarks, truncated.
  const std::vector<int> upperOpen = {84, 85, 86, 87, 88, 89, 90, 99, 98, 97};
  const std::vector<int> upperClosed = {84, 85, 86, 87, 88, 89, 90, 101, 102, 103};
  const std::vector<int> lower = {84, 95, 94, 93, 92, 91, 90, 101, 102, 103};
  GLTexture fake;
  fake.setTextureValue(250, 160, 1, false);  // only its size is read
  _AssetsUnit unit{{430, 816}, &fake};
  auto truncated = [](cv::Point_<float> q) {
    return cv::Point_<int>(static_cast<int>(q.x), static_cast<int>(q.y));
  };
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    std::vector<cv::Point_<float>> pts = templateFace(1.0f);
    // Closed: the upper inner lip one pixel above the lower inner lip.
    if (!open)
      for (int i : {97, 98, 99}) pts[i] = pts[200 - i] - cv::Point_<float>(0, 1);
    FaceFeatureAdapter face;
    face.FacePP106Insert(pts.data());
    ASSERT_EQ(InterFaceMask::IsMouthOpen(&face), open);
    MakeUpLipstick lips;
    ASSERT_TRUE(lips.BuildLipCurve(&face, 1107, 1476, &unit, &unit));
    const std::vector<int>& up = open ? upperOpen : upperClosed;
    ASSERT_EQ(lips.UpperMesh().size(), 40u);
    ASSERT_EQ(lips.LowerMesh().size(), 40u);
    for (int j = 0; j < 10; ++j) {
      EXPECT_EQ(lips.UpperMesh()[2 * j], truncated(pts[up[j]])) << "upper " << j;
      EXPECT_EQ(lips.LowerMesh()[2 * j], truncated(pts[lower[j]])) << "lower " << j;
    }
    // The band lies 0.6 × the lower lip's middle thickness off each chord.
    const float w = 0.6f * static_cast<float>(cv::norm(truncated(pts[93]) - truncated(pts[102])));
    for (const IPoints* mesh : {&lips.UpperMesh(), &lips.LowerMesh()})
      for (int i = 0; i < 20; ++i) {
        const cv::Point2f a((*mesh)[i]), b((*mesh)[i + 1 == 20 ? 0 : i + 1]);
        EXPECT_NEAR(cv::norm(cv::Point2f((*mesh)[20 + i]) - (a + b) * 0.5f), w, 1.0) << i;
      }
  }
  fake.setTextureValue(0, 0, MU_GL_INVALID_VALUE, false);
}

class MouthGL : public AstronautGLTest {
 protected:
  void SetUp() override {
    AstronautGLTest::SetUp();
    photoF = FImage::fromRGBA(image);
  }

  // A texture filled with black, so a pass that leaves it unwritten shows.
  std::unique_ptr<GLTexture> blackTarget() {
    RGBAImage black(W, H);
    for (size_t p = 3; p < black.pixels.size(); p += 4) black.pixels[p] = 255;
    return texture(black);
  }

  static FImage maskImage(const cv::Mat& m) {
    FImage f(m.cols, m.rows);
    for (int y = 0; y < m.rows; ++y)
      for (int x = 0; x < m.cols; ++x) {
        if (m.channels() == 2) {
          const cv::Vec2b v = m.at<cv::Vec2b>(y, x);
          f.at(x, y) = glm::vec4(glm::vec3(v[0] / 255.0f), v[1] / 255.0f);
        } else {
          f.at(x, y) = glm::vec4(glm::vec3(m.at<uchar>(y, x) / 255.0f), 1);
        }
      }
    return f;
  }

  FImage photoF;
};

TEST_F(MouthGL, TeethAreTheTableUnderTheOpeningMask) {
  ASSERT_TRUE(InterFaceMask::IsMouthOpen(&face)) << "her teeth show";
  const RGBAImage table = material("tooth_test.pnga");
  ASSERT_EQ(table.width, 64);
  auto tableTex = texture(table);
  const FImage tableF = FImage::fromRGBA(table);
  MakeUpTooth tooth;
  MakeUpActionParam param;
  param.strength = 90;
  _MakeUpAction action;
  action.param = &param;
  action.asset_unit0.texture = tableTex.get();
  for (bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real time" : "still");
    auto in = texture(image);
    auto out = blackTarget();
    ASSERT_TRUE(realTime ? tooth.Run(&face, &action, in.get(), out.get(), render.get())
                         : tooth.RunBetter(&face, &action, in.get(), out.get(), render.get()));
    const RGBAImage got = mt::readBack(*out);
    cv::Rect rect;
    cv::Mat mask;
    InterFaceMask::GetToothMask(&face, rect, mask, realTime ? 0.5f : 1.0f);
    EXPECT_EQ(tooth.MaskTexture()->getWidth(), static_cast<int>(rect.width * (realTime ? 0.5f : 1.0f)));
    const FImage maskF = maskImage(mask);
    Mesh quad;
    ToothWhitenVertex(quad.vb, cv::Point_<float>(rect.x, rect.y), rect.width, rect.height, W, H);
    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = &tableF;
    pin.unit[2] = &maskF;
    pin.opacity = 0.9f;
    pin.lutParam = {15, 4, 0.25f, 64};
    FImage ref = photoF;
    std::vector<uint8_t> edge;
    mt::meshPass(ref, mt::meshVertices(quad.vb), mt::meshIndices(quad.vb),
                 [&](const mt::Varyings& v) { return mt::referenceFragment(11, pin, v.tex0, v.tex1); }, &edge);
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
    EXPECT_FALSE(mt::nearImage(got, image, 4)) << "the teeth whiten";
  }
}

TEST_F(MouthGL, TeethWithoutTableOrMouthPassTheImageThrough) {
  MakeUpTooth tooth;
  MakeUpActionParam param;
  param.strength = 100;
  const RGBAImage table = material("tooth_test.pnga");
  auto tableTex = texture(table);
  // The opening squeezed to one point: a mouth region of no size.
  std::vector<cv::Point_<float>> shut = pts;
  for (int i : {84, 97, 98, 99, 90, 101, 102, 103}) shut[i] = pts[98];
  FaceFeatureAdapter shutFace;
  shutFace.FacePP106Insert(shut.data());
  GLTexture noPixels;  // a table unit never filled
  struct Case {
    const char* name;
    FaceFeatureAdapter* face;
    GLTexture* table;
  } cases[] = {{"no table", &face, nullptr},
               {"a table of no pixels", &face, &noPixels},
               {"no mouth region", &shutFace, tableTex.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _MakeUpAction action;
    action.param = &param;
    action.asset_unit0.texture = c.table;
    auto in = texture(image);
    auto out = blackTarget();
    EXPECT_TRUE(tooth.RunBetter(c.face, &action, in.get(), out.get(), render.get()));
    EXPECT_TRUE(mt::nearImage(mt::readBack(*out), image, 0));
  }
}

// The lip colour of one perform style through the painter, and the same on
// the CPU: the colour pass over the quad, then both highlight passes.
class LipsGL : public MouthGL {
 protected:
  void SetUp() override {
    MouthGL::SetUp();
    if (IsSkipped()) return;
    lower = material("lip_hl_f_wm_2_d.png");
    upper = material("lip_hl_f_wm_2_up.png");
    ASSERT_GT(lower.width, 0);
    lowerTex = texture(lower);
    upperTex = texture(upper);
    lipsParam.strength = 70;
    lipsParam.color[0] = 200;
    lipsParam.color[1] = 30;
    lipsParam.color[2] = 60;
    lipsParam.color[3] = 255;
    hlParam.strength = 80;
    lipsAction.param = &lipsParam;
    hlAction.asset_unit0 = {{430, 816}, lowerTex.get()};
    hlAction.asset_unit1 = {{430, 816}, upperTex.get()};
  }

  RGBAImage run(bool highlight, MouthMaskInfo* masks = nullptr) {
    hlAction.param = highlight ? &hlParam : nullptr;
    auto in = texture(image);
    out = blackTarget();
    EXPECT_TRUE(painter.RunAll(&face, &lipsAction, in.get(), out.get(), render.get(), &hlAction, masks, false));
    return mt::readBack(*out);
  }

  // The colour pass of program id over the quad with the mouth mask on
  // unit 1 (none for a negative id; the mask is still made).
  FImage colourReference(int program, bool two, bool erode, mt::ProgramInputs pin, std::vector<uint8_t>& edge) {
    cv::Rect rect;
    cv::Mat mask;
    InterFaceMask::GetMouthNormalMask(&face, rect, mask, two, 1.0f, 16, erode, 2);
    maskF = maskImage(mask);
    maskRect = rect;
    pin.unit[0] = &photoF;
    pin.unit[1] = &maskF;
    pin.opacity = lipsParam.strength / 100;
    pin.color = {200 / 255.0f, 30 / 255.0f, 60 / 255.0f, static_cast<float>(lipsParam.blend_type)};
    Mesh quad;
    LipsPaintVertex(quad.vb, cv::Point_<float>(rect.x, rect.y), rect.width, rect.height, W, H);
    FImage ref = photoF;
    edge.assign(static_cast<size_t>(W) * H, 0);
    if (program >= 0)
      mt::meshPass(ref, mt::meshVertices(quad.vb), mt::meshIndices(quad.vb),
                   [&](const mt::Varyings& v) { return mt::referenceFragment(program, pin, v.tex0, v.tex1); }, &edge);
    return ref;
  }

  // Both highlight passes over ref, through the painter's lip meshes.
  void highlightReference(FImage& ref, std::vector<uint8_t>& edge) {
    const FImage lowerF = FImage::fromRGBA(lower), upperF = FImage::fromRGBA(upper);
    mt::ProgramInputs pin;
    pin.param = {maskRect.x, maskRect.y, maskRect.width, maskRect.height};
    pin.blend_type = static_cast<float>(hlParam.blend_type);
    pin.unit[2] = &maskF;
    struct Pass {
      vertex_buffer_t* mesh;
      const FImage* material;
      float channel;
    } passes[] = {{painter.LowerBuffer(), &lowerF, 1}, {painter.UpperBuffer(), &upperF, 0}};
    for (const Pass& p : passes) {
      const FImage source = ref;
      pin.unit[0] = &source;
      pin.unit[1] = p.material;
      pin.param1 = {W, H, hlParam.strength / 100, p.channel};
      std::vector<uint8_t> e;
      mt::meshPass(ref, mt::meshVertices(p.mesh), mt::meshIndices(p.mesh),
                   [&](const mt::Varyings& v) { return mt::referenceFragment(22, pin, v.tex0, v.tex1); }, &e);
      for (size_t i = 0; i < e.size(); ++i) edge[i] |= e[i];
    }
  }

  RGBAImage lower, upper;
  std::unique_ptr<GLTexture> lowerTex, upperTex, out;
  MakeUpActionParam lipsParam, hlParam;
  _MakeUpAction lipsAction, hlAction;
  MakeUpLipstick painter;
  FImage maskF;
  cv::Rect maskRect;
};

TEST_F(LipsGL, PlainColourThenBothHighlights) {
  lipsParam.perform_style = 0;
  const RGBAImage got = run(true);
  ASSERT_EQ(painter.LowerMesh().size(), 40u);
  mt::ProgramInputs pin;
  pin.lut_available = {0, 1};
  std::vector<uint8_t> edge;
  FImage ref = colourReference(23, true, true, pin, edge);
  highlightReference(ref, edge);
  EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
  // Without a highlight the mask has one channel and only the colour runs.
  const RGBAImage plain = run(false);
  std::vector<uint8_t> edge1;
  pin.lut_available = {0, 0};
  const FImage ref1 = colourReference(23, false, true, pin, edge1);
  EXPECT_TRUE(mt::nearImage(plain, ref1.toRGBA(), 2, &edge1));
  EXPECT_FALSE(mt::nearImage(plain, got, 2)) << "the highlight shows";
}

TEST_F(LipsGL, MoistAndGlossStylesWithoutThePrePassLookLikeThePlainColour) {
  // No pre-pass masks (the texture road): no moisture, mid-grey gloss.
  for (int style : {2, 3}) {
    SCOPED_TRACE(style);
    lipsParam.perform_style = style;
    MouthMaskInfo empty;
    const RGBAImage got = run(false, &empty);
    mt::ProgramInputs pin;
    std::vector<uint8_t> edge;
    const FImage ref = colourReference(23, false, false, pin, edge);
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
  }
}

TEST_F(LipsGL, StylesWithoutAColourPassStillHandTheImageOn) {
  // Style 4 without its edge material, and an unknown style: the output is
  // the input, with the highlight when there is one.
  for (int style : {4, 7}) {
    SCOPED_TRACE(style);
    lipsParam.perform_style = style;
    EXPECT_TRUE(mt::nearImage(run(false), image, 0));
    const RGBAImage got = run(true);
    mt::ProgramInputs pin;
    std::vector<uint8_t> edge;
    FImage ref = colourReference(-1, true, false, pin, edge);
    highlightReference(ref, edge);
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
  }
}

// Style 4 with its edge materials. The edge mask is drawn in mouth-rectangle
// space: the lower lip's material over clear, then the upper lip's over that.
// With flat materials of 13 and 26 the mask holds 13 / 255 on the lower lip's
// mesh, 26 / 255 on the upper lip's, and 13 / 255 + (1 - 13 / 255) · 26 / 255,
// 38 in 8 bits, where the upper band lies over the lower lip. Program 21 then
// tints with lips_color = (200, 30, 60) / 255 at 0.7 (the strength) and
// screens with (242, 204, 192) / 255 at opacity 0.5, the lip blend type in the
// colour's fourth channel. The highlight is there at strength 0, so its
// passes hand the colour on as it is.
TEST_F(LipsGL, EdgeMaterialsTintThroughTheTwoStepEdgeMask) {
  auto flat = [](uint8_t v) {
    RGBAImage m(16, 16);
    for (size_t i = 0; i < m.pixels.size(); i += 4) {
      m.pixels[i] = m.pixels[i + 1] = m.pixels[i + 2] = v;
      m.pixels[i + 3] = 255;
    }
    return m;
  };
  auto lowerEdge = texture(flat(13)), upperEdge = texture(flat(26));
  hlAction.asset_unit2 = {{430, 816}, lowerEdge.get()};
  hlAction.asset_unit3 = {{430, 816}, upperEdge.get()};
  hlParam.strength = 0;
  lipsParam.perform_style = 4;
  for (MakeUpBlendType blend : {MU_BLEND_NORMAL, MU_BLEND_SOFT_LIGHT, MU_BLEND_MULTIPLY}) {
    SCOPED_TRACE(blend);
    lipsParam.blend_type = blend;
    const RGBAImage got = run(true);
    ASSERT_EQ(painter.LowerMesh().size(), 40u);
    mt::ProgramInputs none;
    std::vector<uint8_t> edge;
    FImage ref = colourReference(-1, true, false, none, edge);  // the mouth mask only
    const cv::Rect r = maskRect;

    // The edge mask on the CPU, both lips' meshes moved into the rectangle.
    FImage mask(r.width, r.height);
    struct Lip {
      const IPoints& mesh;
      const cv::Point_<int>* templates;
      const uint16_t* indices;
      int count;
      float value;
    } lips[] = {{painter.LowerMesh(), std_lips_down_vertex, lips_down_index, LIPS_DOWN_INDEX_COUNT, 13 / 255.0f},
                {painter.UpperMesh(), std_lips_up_vertex, lips_up_index, LIPS_UP_INDEX_COUNT, 26 / 255.0f}};
    for (const Lip& lip : lips) {
      IPoints moved;
      for (const auto& q : lip.mesh) moved.emplace_back(q.x - r.x, q.y - r.y);
      Mesh m;
      FillLipsVertex(m.vb, moved, lip.indices, lip.count, IPoints(lip.templates, lip.templates + 40), {430, 816},
                     r.width, r.height, lower.width, lower.height);
      const FImage before = mask;
      mt::meshPass(mask, mt::meshVertices(m.vb), mt::meshIndices(m.vb), [&](const mt::Varyings& v) {
        const float under = mt::sampleNearest(before, v.tex0).r;
        return glm::vec4(glm::vec3(under + (1 - under) * lip.value), 0);
      });
      mask = FImage::fromRGBA(mask.toRGBA());  // an 8-bit texture between the steps
    }
    // The mask is flat inside each part; GL and the reference may settle the
    // pixels on a border between parts apart.
    const int parts[3] = {13, 26, 38};
    int seen[3] = {};
    auto level = [&](int x, int y) {
      const glm::vec4& p = mask.at(std::clamp(x, 0, r.width - 1), std::clamp(y, 0, r.height - 1));
      return static_cast<int>(std::lround(p.r * 255));
    };
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const int v = level(x, y);
        for (int k = 0; k < 3; ++k) seen[k] += v == parts[k];
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (level(x + dx, y + dy) != v) edge[static_cast<size_t>(y + r.y) * W + x + r.x] = 1;
      }
    for (int k = 0; k < 3; ++k) EXPECT_GT(seen[k], 20) << parts[k];  // each part of the mask is there

    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = &maskF;
    pin.unit[2] = &mask;
    pin.opacity = 0.5f;
    pin.color = {242 / 255.0f, 204 / 255.0f, 192 / 255.0f, static_cast<float>(blend)};
    pin.lips_color = {200 / 255.0f, 30 / 255.0f, 60 / 255.0f, 0.7f};
    Mesh quad;
    LipsPaintVertex(quad.vb, cv::Point_<float>(r.x, r.y), r.width, r.height, W, H);
    mt::meshPass(ref, mt::meshVertices(quad.vb), mt::meshIndices(quad.vb),
                 [&](const mt::Varyings& v) { return mt::referenceFragment(21, pin, v.tex0, v.tex1); }, &edge);
    // The highlight passes change nothing at strength 0, but the borders of
    // their meshes may come through from either side.
    FImage cover(W, H);
    for (auto [mesh, bit] : {std::pair{painter.LowerBuffer(), 1.0f}, std::pair{painter.UpperBuffer(), 2.0f}}) {
      const FImage before = cover;
      mt::meshPass(cover, mt::meshVertices(mesh), mt::meshIndices(mesh), [&](const mt::Varyings& v) {
        return glm::vec4(std::fmod(mt::sampleNearest(before, v.tex0).r, 2.0f) + bit);
      });
    }
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (cover.at(x + dx, y + dy).r != cover.at(x, y).r) edge[static_cast<size_t>(y) * W + x] = 1;
    const RGBAImage want = ref.toRGBA();
    EXPECT_TRUE(mt::nearImage(got, want, 2, &edge));
    // The screen colour moves the lips by less than that tolerance, but all
    // one way: the mean difference where the mouth mask is strong shows it.
    double sum[3] = {};
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        const glm::vec4 mm = maskF.at(x - r.x, y - r.y);
        if (edge[i] || mm.r + mm.a < 0.25f) continue;
        ++n;
        for (int k = 0; k < 3; ++k) sum[k] += got.pixels[4 * i + k] - want.pixels[4 * i + k];
      }
    ASSERT_GT(n, 200);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / n, 0, 0.15) << "channel " << k;
  }
}

}  // namespace

TEST_F(LipsGL, PlainColourErodesItsMaskByTwoFiftiethsOfTheMouth) {
  // The photo three times as large, so that the erosion of the plain style,
  // min(rows, columns) / 50 × 2 made odd, is wider than one pixel; the other
  // styles keep the blurred mask as it is.
  const int s = 3;
  RGBAImage big(W * s, H * s);
  cv::resize(cv::Mat(H, W, CV_8UC4, image.pixels.data()), cv::Mat(H * s, W * s, CV_8UC4, big.pixels.data()),
             cv::Size(W * s, H * s), 0, 0, cv::INTER_LINEAR);
  image = big;
  for (auto& p : pts) p *= static_cast<float>(s);
  face.FacePP106Insert(pts.data());
  W *= s;
  H *= s;
  photoF = FImage::fromRGBA(image);
  cv::Rect rect;
  cv::Mat plainMask, erodedMask;
  InterFaceMask::GetMouthNormalMask(&face, rect, plainMask, false, 1.0f, 16, false, 2);
  InterFaceMask::GetMouthNormalMask(&face, rect, erodedMask, false, 1.0f, 16, true, 2);
  int k2 = static_cast<int>(std::min(plainMask.rows, plainMask.cols) / 50.0 * 2);
  if (k2 % 2 == 0) ++k2;
  ASSERT_GT(k2, 1);
  cv::Mat want;
  cv::erode(plainMask, want, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k2, k2)));
  EXPECT_EQ(cv::countNonZero(want != erodedMask), 0);
  for (int style : {0, 2}) {
    SCOPED_TRACE(style);
    lipsParam.perform_style = style;
    MouthMaskInfo empty;
    const RGBAImage got = run(false, &empty);
    mt::ProgramInputs pin;
    std::vector<uint8_t> edge, otherEdge;
    const FImage ref = colourReference(23, false, style == 0, pin, edge);
    const FImage other = colourReference(23, false, style != 0, pin, otherEdge);
    for (size_t i = 0; i < edge.size(); ++i) edge[i] |= otherEdge[i];
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
    EXPECT_FALSE(mt::nearImage(got, other.toRGBA(), 2, &edge)) << "the erosion shows";
  }
}
