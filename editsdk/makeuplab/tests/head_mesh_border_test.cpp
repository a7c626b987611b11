// The head mesh's twelve border points on level and tilted faces, the
// sizes and landmarks it refuses, and a blush or shadow drawn alone.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

// Owns one vertex buffer for the length of a scope: three position floats, then two pairs of
// texture coordinates. Tests keep it as a local and pass on only the raw pointer, because the
// destructor deletes the buffer and a copy of the struct would delete it a second time.
struct Mesh {
  vertex_buffer_t* vb;
  Mesh() : vb(vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f")) {}
  ~Mesh() { vertex_buffer_delete(vb); }
};

// Outline on the box 250..350 × 320..480 (centre (300, 400)), the rest of
// the landmarks at the centre, the pupils given.
std::vector<cv::Point_<float>> boxLandmarks(cv::Point2f pupilLeft, cv::Point2f pupilRight) {
  // Landmarks that the outline table doesn't name stay at the box centre, so they can't stretch
  // the box in any direction.
  std::vector<cv::Point_<float>> p(106, cv::Point_<float>(300, 400));
  const std::pair<int, cv::Point2f> outline[] = {{0, {250, 320}},  {4, {250, 400}},  {8, {250, 480}},
                                                  {12, {300, 480}}, {16, {350, 480}}, {20, {350, 400}},
                                                  {24, {350, 320}}, {28, {340, 320}}, {32, {330, 320}},
                                                  {42, {320, 320}}, {40, {290, 320}}, {35, {270, 320}},
                                                  {33, {260, 320}}};
  for (auto [i, q] : outline) p[i] = q;
  // The pupils are written separately from the outline, so a test can tilt the face without
  // changing the box.
  p[104] = pupilLeft;
  p[105] = pupilRight;
  return p;
}

// Turns a mesh position in -1..1 into pixels, with y = -1 as row 0 and no flip. For W = 600, x =
// -1 gives 0 and x = 0 gives 300.
cv::Point2f pixelOf(const mt::MeshVertex& v, float W, float H) {
  return {(v.position.x + 1) / 2 * W, (v.position.y + 1) / 2 * H};
}

}  // namespace

TEST(HeadMeshBorder, EveryBorderPointOnLevelAndTiltedFaces) {
  // The 100 × 160 box grows to 127.7 × 313.6 about (300, 400): corners
  // x 236.15 / 363.85, y 243.2 / 556.8; the sides split in quarters, top
  // and bottom in halves, clockwise from the top-left. Tilted by ±30
  // degrees (pupils 60 apart, 34.64 apart in height) each point turns
  // about the centre: x' = 300 + dx cos − dyUp sin, y' = 400 − (dyUp cos +
  // dx sin), with the angle's sign following the lower pupil.
  const cv::Point2f level[2] = {{270, 380}, {330, 380}};
  // Each pupil moves 17.32 from y = 380 in opposite directions, so their midpoint stays at (300,
  // 380) and only the tilt differs from the level case.
  const cv::Point2f leftLow[2] = {{270, 397.3205f}, {330, 362.6795f}};
  const cv::Point2f rightLow[2] = {{270, 362.6795f}, {330, 397.3205f}};
  const struct {
    const cv::Point2f* pupils;
    // Index into the whole mesh: the 106 landmarks come first, then the border from 106 (top left)
    // clockwise to 117. Right middle is 110; with the left pupil low it has dx = 63.85 and dyUp =
    // 0, giving x = 300 + 63.85 × 0.866 = 355.30 and y = 400 − 63.85 × 0.5 = 368.075.
    int vertex;
    cv::Point2f expected;
    const char* what;
  } cases[] = {
      {level, 107, {300, 243.2f}, "top middle"},
      {level, 108, {363.85f, 243.2f}, "top right"},
      {level, 110, {363.85f, 400}, "right middle"},
      {level, 111, {363.85f, 478.4f}, "right, three quarters down"},
      {level, 113, {300, 556.8f}, "bottom middle"},
      {level, 114, {236.15f, 556.8f}, "bottom left"},
      {level, 115, {236.15f, 478.4f}, "left, a quarter up"},
      {level, 116, {236.15f, 400}, "left middle"},
      {leftLow, 110, {355.2957f, 368.075f}, "left pupil low: right middle rises"},
      {leftLow, 112, {433.6957f, 503.8678f}, "left pupil low: bottom right"},
      {rightLow, 110, {355.2957f, 431.925f}, "right pupil low: right middle drops"},
      {rightLow, 106, {323.1043f, 232.2822f}, "right pupil low: top left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<cv::Point_<float>> p = boxLandmarks(c.pupils[0], c.pupils[1]);
    // Landmarks, adapter and defect are declared in this order so that each outlives the object
    // that is handed its address.
    FaceFeatureAdapter face;
    face.FacePP106Insert(p.data());
    MakeUpDefect defect;
    defect.SetFeatuers(&face);
    Mesh mesh;
    ASSERT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
    const auto v = mt::meshVertices(mesh.vb);
    // 106 landmarks plus 12 border points. This has to stop the test on a mismatch, since the next
    // line indexes with the case's vertex number.
    ASSERT_EQ(v.size(), 118u);
    const cv::Point2f got = pixelOf(v[c.vertex], 600, 800);
    EXPECT_NEAR(got.x, c.expected.x, 0.01);
    EXPECT_NEAR(got.y, c.expected.y, 0.01);
  }
}

TEST(HeadMeshBorder, BorderPointsMapToTheTemplateRectangle) {
  // Template border (144, 164)-(944, 1164), split as the image border is:
  // on the 800 × 1000 canvas at (144, 164) it spans exactly 0..1.
  std::vector<cv::Point_<float>> p = boxLandmarks({270, 380}, {330, 380});
  FaceFeatureAdapter face;
  face.FacePP106Insert(p.data());
  MakeUpDefect defect;
  defect.SetFeatuers(&face);
  Mesh mesh;
  ASSERT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
  const auto v = mt::meshVertices(mesh.vb);
  ASSERT_EQ(v.size(), 118u);
  const glm::vec2 uv[12] = {{0, 0}, {0.5f, 0}, {1, 0},    {1, 0.25f}, {1, 0.5f},  {1, 0.75f},
                            {1, 1}, {0.5f, 1}, {0, 1},    {0, 0.75f}, {0, 0.5f},  {0, 0.25f}};
  // Index k runs clockwise from the top left, like the border vertices. For k = 3, a quarter of
  // the way down the right side, the template point is (944, 414), which gives (800 / 800, 250 /
  // 1000) = (1, 0.25).
  for (int k = 0; k < 12; ++k) {
    EXPECT_NEAR(v[106 + k].tex1.x, uv[k].x, 1e-5) << 106 + k;
    EXPECT_NEAR(v[106 + k].tex1.y, uv[k].y, 1e-5) << 106 + k;
  }
}

TEST(HeadMeshBorder, EachOutlineLandmarkSizesTheBorder) {
  // Pushed 40 pixels out from the centre, any one of the thirteen outline
  // landmarks (jaw every fourth point, the brows' ends and tops) widens or
  // lengthens the border.
  auto border = [](const std::vector<cv::Point_<float>>& p) {
    FaceFeatureAdapter face;
    // The parameter is const, so this copy provides a writable array and leaves the caller's
    // landmarks as they were.
    std::vector<cv::Point_<float>> q = p;
    face.FacePP106Insert(q.data());
    MakeUpDefect defect;
    defect.SetFeatuers(&face);
    Mesh mesh;
    // ASSERT_TRUE can't be used here because it returns void and this lambda returns a vector. A
    // mesh without border points gives a short or empty result instead, which the callers' size
    // checks catch.
    EXPECT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
    const auto v = mt::meshVertices(mesh.vb);
    std::vector<cv::Point2f> out;
    for (size_t i = 106; i < v.size(); ++i) out.push_back(pixelOf(v[i], 600, 800));
    return out;
  };
  const std::vector<cv::Point_<float>> base = boxLandmarks({270, 380}, {330, 380});
  const std::vector<cv::Point2f> before = border(base);
  ASSERT_EQ(before.size(), 12u);
  for (int i : {0, 4, 8, 12, 16, 20, 24, 28, 32, 42, 40, 35, 33}) {
    SCOPED_TRACE(i);
    std::vector<cv::Point_<float>> p = base;
    const cv::Point2f d = p[i] - cv::Point_<float>(300, 400);
    // Moves the landmark along its own direction from the centre. Landmark 12 at (300, 480) has d
    // = (0, 80) and goes to (300, 520), so the box bottom drops by 40. No outline landmark lies at
    // the centre, so the length is never zero.
    p[i] += d * (40.0f / std::hypot(d.x, d.y));
    const std::vector<cv::Point2f> after = border(p);
    ASSERT_EQ(after.size(), 12u);
    float moved = 0;
    // Takes the largest shift of the twelve points, as one landmark need not move them all. A
    // landmark that the border ignored would give 0 and fail the check below.
    for (size_t k = 0; k < 12; ++k) moved = std::max(moved, std::hypot(after[k].x - before[k].x, after[k].y - before[k].y));
    EXPECT_GT(moved, 5.0f);
  }
}

TEST(HeadMeshBorder, RefusesEmptySizesAndUnmeasurableLandmarks) {
  const struct {
    float W, H, mw, mh;
    // Zero is a real landmark index, so "none" has to be negative.
    int nanLandmark;  // -1: none
    const char* what;
  } cases[] = {
      {0, 800, 800, 1000, -1, "no image width"},      {600, 0, 800, 1000, -1, "no image height"},
      {600, 800, 0, 1000, -1, "no material width"},   {600, 800, 800, 0, -1, "no material height"},
      {-600, 800, 800, 1000, -1, "negative width"},   {600, 800, 800, 1000, 0, "a jaw point unknown"},
      {600, 800, 800, 1000, 60, "an eye point unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<cv::Point_<float>> p = boxLandmarks({270, 380}, {330, 380});
    // Landmark 60 isn't part of the outline, so its case shows that an unknown point is refused
    // even where it has no say in the border's size.
    if (c.nanLandmark >= 0) p[c.nanLandmark] = {NAN, NAN};
    FaceFeatureAdapter face;
    face.FacePP106Insert(p.data());
    MakeUpDefect defect;
    defect.SetFeatuers(&face);
    Mesh mesh;
    EXPECT_FALSE(defect.BuildFaceMeshHead(mesh.vb, c.W, c.H, c.mw, c.mh, {144, 164}, true));
    // The buffer is new for each case, so a size of zero means the refusal came before any vertex
    // was written.
    EXPECT_EQ(mesh.vb->vertices->size, 0u);
  }
  // No face set at all.
  MakeUpDefect none;
  Mesh mesh;
  EXPECT_FALSE(none.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
}

// Runs the head mesh on the GL context, with the face and renderer that the base fixture provides.
// The base SetUp has to run first, because the defect is then given that renderer.
class HeadMeshGL : public AstronautGLTest {
 protected:
  void SetUp() override {
    AstronautGLTest::SetUp();
    defect.SetFeatuers(&face);
    defect.SetRender(render.get());
  }

  MakeUpDefect defect;
};

TEST_F(HeadMeshGL, RegionMaskClearsWhatTheTextureHeldBefore) {
  // The pipelines draw each photo's mask into the texture of the last one:
  // outside the new head nothing of the old may remain.
  const RGBAImage region = material("defect_remove_mask.png");
  ASSERT_GT(region.width, 0);
  auto regionTex = texture(region);
  RGBAImage old(W / 2, H / 2);
  // Starts from 255 in all channels, so a pixel that the pass fails to clear shows up as non-zero.
  std::fill(old.pixels.begin(), old.pixels.end(), 255);
  auto mask = texture(old);
  defect.RunRegionMask(W, H, mask.get(), regionTex.get(), {241, 474});
  const RGBAImage got = mt::readBack(*mask);
  // The four corners stand for the area outside the head, where only a clear can have removed the
  // 255s.
  for (cv::Point q : {cv::Point(0, 0), cv::Point(W / 2 - 1, 0), cv::Point(0, H / 2 - 1), cv::Point(W / 2 - 1, H / 2 - 1)})
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got.at(q.x, q.y)[k], 0) << q;
  // A face without usable pupils leaves it clear throughout.
  std::vector<cv::Point_<float>> flat = pts;
  // With both pupils on one point there is no distance between them and no direction to take the
  // tilt from.
  flat[105] = flat[104];
  FaceFeatureAdapter noPupils;
  noPupils.FacePP106Insert(flat.data());
  defect.SetFeatuers(&noPupils);
  // Uses a new all-255 texture, since the first one was already overwritten. Reusing it would hide
  // a missing clear.
  auto again = texture(old);
  defect.RunRegionMask(W, H, again.get(), regionTex.get(), {241, 474});
  const RGBAImage clear = mt::readBack(*again);
  EXPECT_EQ(*std::max_element(clear.pixels.begin(), clear.pixels.end()), 0);
}

TEST_F(HeadMeshGL, ASideWithoutItsMaterialDrawsNothing) {
  const RGBAImage blushM = material("blush_mask_tuoyuan.pnga"), shadowM = material("shadow_c.pnga");
  ASSERT_GT(blushM.width, 0);
  ASSERT_GT(shadowM.width, 0);
  auto blushTex = texture(blushM), shadowTex = texture(shadowM);
  GLTexture mask;
  regionMask(mask);
  // The reference is computed on the CPU from the same inputs. The mask is read back from the GPU,
  // so differences in drawing the mask can't enter the comparison.
  const FImage photoF = FImage::fromRGBA(image), blushF = FImage::fromRGBA(blushM),
               shadowF = FImage::fromRGBA(shadowM), maskF = FImage::fromRGBA(mt::readBack(mask));
  const FImage none(blushM.width, blushM.height);

  MakeUpActionParam blush, shadow;
  // Strengths are given in percent here and as fractions in the reference: 70 becomes 0.7 and 80
  // becomes 0.8. Colours likewise go from 230 to 230 / 255.
  blush.strength = 70;
  blush.color[0] = 230;
  blush.color[1] = 60;
  blush.color[2] = 90;
  shadow.strength = 80;
  _MakeUpAction blushAction, shadowAction;
  blushAction.param = &blush;
  shadowAction.param = &shadow;
  Mesh head;
  ASSERT_TRUE(defect.BuildFaceMeshHead(head.vb, W, H, blushM.width, blushM.height, {144, 164}, true));

  const struct {
    bool blushMaterial, shadowMaterial;
    // The side without a material is expected at strength 0, although its action keeps the 70 or
    // 80 set above. The missing texture alone must switch it off.
    float blushStrength, shadowStrength;
  } cases[] = {{false, true, 0, 0.8f}, {true, false, 0.7f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blushMaterial ? "blush alone" : "shadow alone");
    // A run with both first leaves both materials bound in their units.
    blushAction.asset_unit0 = {{144, 164}, blushTex.get()};
    shadowAction.asset_unit0 = {{144, 164}, shadowTex.get()};
    {
      auto in = texture(image);
      GLTexture out;
      out.setSize(W, H);
      ASSERT_TRUE(defect.RunBlushFaceShadow(in.get(), &out, &shadowAction, &blushAction, &mask));
    }
    // Only the texture becomes null; the offset and the parameters stay, so nothing else tells the
    // pass to skip this side.
    blushAction.asset_unit0 = {{144, 164}, c.blushMaterial ? blushTex.get() : nullptr};
    shadowAction.asset_unit0 = {{144, 164}, c.shadowMaterial ? shadowTex.get() : nullptr};
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    // The shadow action comes before the blush action in this call, while the reference units
    // below hold blush in 1 and shadow in 2. Swapping either order would mix up the two sides.
    ASSERT_TRUE(defect.RunBlushFaceShadow(in.get(), &out, &shadowAction, &blushAction, &mask));
    const RGBAImage got = mt::readBack(out);

    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = c.blushMaterial ? &blushF : &none;
    pin.unit[2] = c.shadowMaterial ? &shadowF : &none;
    pin.unit[3] = &maskF;
    pin.params = {c.blushStrength, c.shadowStrength, 0, 0};
    pin.color = {230 / 255.0f, 60 / 255.0f, 90 / 255.0f, 0};
    // The reference starts as the photo and the mesh is drawn over it, so pixels the mesh doesn't
    // cover must come out unchanged.
    FImage ref = photoF;
    std::vector<uint8_t> edge;
    mt::meshPass(ref, mt::meshVertices(head.vb), mt::meshIndices(head.vb),
                 [&](const mt::Varyings& v) { return mt::referenceFragment(16, pin, v.tex0, v.tex1); }, &edge);
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
  }
}
