// The CPU pre-pass: when it is needed, what each action measures into the
// per-face records, the pupil fallback, and records read only by the render
// they were measured for.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"
#include "editsdk/makeuplab/PortraitUtility.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;

namespace {

FaceFeatureAdapter adapterOf(std::vector<cv::Point_<float>> points) {
  FaceFeatureAdapter face;
  face.FacePP106Insert(points.data());
  return face;
}

// The width is the straight distance between eye points 1 and 5, so it also holds for a tilted
// head. The pupil test below uses it as the unit for both the 0.4 limit and the 0.25 fallback
// radius.
float eyeWidth(const FaceFeatureAdapter& f, bool left) {
  const cv::Point_<float> d = left ? f.eye_left[1] - f.eye_left[5] : f.eye_right[1] - f.eye_right[5];
  return std::sqrt(d.x * d.x + d.y * d.y);
}

// A crop-level detection that finds an iris of the radius the test asks for
// (in crop pixels; the relocation keeps 1.15 times it) at the crop's middle.
int g_radius = 0;
// The pixels and the eye corners are ignored, so the answer depends only on the crop's size and
// g_radius. The centre is given relative to the crop, not to the whole image.
int fixedDetection(unsigned char*, int, int, ::MyPoint_tag, ::MyPoint_tag, ::MyPoint_tag, ::MyPoint_tag, int w, int h,
                   int, int, ::MyPoint_tag* centre, int* radius, unsigned char*, cv::Mat&) {
  centre->x = w / 2;
  centre->y = h / 2;
  *radius = g_radius;
  return 0;
}

class PrePass : public ::testing::Test {
 protected:
  void TearDown() override { PortraitUtility_setDetectionForTests(nullptr); }
  // The array is indexed by action type, so an action's parameters sit at its enum value whether
  // or not the action is in the list of a run. Values set in one case of a loop stay for the next.
  MakeUpActionParam params[MAKEUP_ACTION_COUNT];
};

}  // namespace

// The table fixes three rules. Lips need a strength strictly above 1 and a masked style, on any
// buffer; pupils and relighting count only off the camera; the 3D actions also need a loaded
// model. Parameters of an action that is not listed do not matter: the first case has lips at 50
// and still expects false.
TEST_F(PrePass, WhenTheCPUIsNeeded) {
  struct Case {
    const char* name;
    std::vector<MakeUpActionType> actions;
    float lipStrength;
    int lipStyle;
    bool camera, model, expected;
  } cases[] = {
      {"no measured action", {ACTION_EYES_SHADOW, ACTION_FACE_BLUSH, ACTION_BASIC_LIGHTNESS}, 50, 1, false, true, false},
      {"empty list", {}, 50, 1, false, true, false},
      {"lips style 1 above 1", {ACTION_MOUTH_LIPS_PAINT}, 1.5f, 1, true, false, true},
      {"lips at exactly 1", {ACTION_MOUTH_LIPS_PAINT}, 1.0f, 2, false, false, false},
      {"lips style 0", {ACTION_MOUTH_LIPS_PAINT}, 50, 0, false, false, false},
      {"lips style 4", {ACTION_MOUTH_LIPS_PAINT}, 50, 4, false, false, false},
      {"pupils, any strength", {ACTION_EYES_PUP}, 0, 0, false, false, true},
      {"pupils on a camera buffer", {ACTION_EYES_PUP}, 0, 0, true, false, false},
      {"relighting", {ACTION_ENHANCE_RELIGHTING}, 0, 0, false, false, true},
      {"3D blush without a model", {ACTION_FACE_BLUSH_3D, ACTION_EYES_SHADOW_3D}, 0, 0, false, false, false},
      {"3D eye shadow with a model", {ACTION_EYES_SHADOW_3D}, 0, 0, false, true, true},
      {"3D with a model on a camera buffer", {ACTION_FACE_BLUSH_3D}, 0, 0, true, true, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeUpPreProcessor pre(nullptr);
    // Null arguments are enough to make the pre-processor count as having a model in these tests.
    // Each case builds a new one, so a model loaded for one case cannot affect the next.
    if (c.model) pre.LoadFaceShapeModel(nullptr, nullptr, nullptr);
    params[ACTION_MOUTH_LIPS_PAINT].strength = c.lipStrength;
    params[ACTION_MOUTH_LIPS_PAINT].perform_style = c.lipStyle;
    EXPECT_EQ(pre.IsExecuteCPUPart(params, c.actions, c.camera), c.expected);
  }
}

// Style 1 yields the fog mask, style 2 adds the moisten mask and style 3 the luster mask; styles 0
// and 5 yield none. Strength gates style 1 only: at 1.0 it measures nothing, while styles 2 and 3
// measure even at 0. IsExecuteCPUPart is stricter, refusing style 2 at strength 1, but it is not
// consulted here.
TEST_F(PrePass, LipMasksByStyle) {
  const RGBAImage image = photo();
  const std::vector<cv::Point_<float>> pts = astronautFace();
  if (!image.width || pts.size() != 106) GTEST_SKIP() << "test photo and face come with scripts/setup";
  std::vector<FaceFeatureAdapter> faces{adapterOf(pts)};
  struct Case {
    int style;
    float strength;
    bool camera;
    bool fog, moisten, luster;
  } cases[] = {
      {1, 40, false, true, false, false}, {1, 1.0f, false, false, false, false}, {2, 0, false, true, true, false},
      {3, 0, true, true, false, true},    {0, 60, false, false, false, false},  {5, 60, false, false, false, false},
  };
  const cv::Rect roi = InterFaceMask::GetMouthROI(&faces[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " strength " << c.strength);
    MakeUpPreProcessor pre(nullptr);
    params[ACTION_MOUTH_LIPS_PAINT].perform_style = c.style;
    params[ACTION_MOUTH_LIPS_PAINT].strength = c.strength;
    std::vector<MakeUpActionType> actions{ACTION_MOUTH_LIPS_PAINT};
    RGBAImage copy = image;
    ASSERT_TRUE(pre.CPUPartProcess(PIXEL_MODE_RGBA, copy.pixels.data(), image.width, image.height, image.width * 4,
                                   faces, params, actions, c.camera));
    const MouthMaskInfo& m = pre.GetPreStaticData(0)->mouth;
    EXPECT_EQ(!m.fog_mask.empty(), c.fog);
    EXPECT_EQ(!m.moisten_mask.empty(), c.moisten);
    EXPECT_EQ(!m.luster_mask.empty(), c.luster);
    if (c.fog) {
      // The mask covers just the mouth rectangle, not the picture, so whoever uses it must place
      // it by the same rectangle.
      EXPECT_EQ(m.fog_mask.size(), roi.size());
    }
    // One face was passed in, yet slot 1 still returns a record, which is empty. Callers cannot
    // tell the number of faces from a non-null pointer.
    EXPECT_TRUE(pre.GetPreStaticData(1)->mouth.fog_mask.empty());
  }
}

TEST_F(PrePass, PupilsFallBackToTheLandmarksAboveFourTenthsOfTheEye) {
  PortraitUtility_setDetectionForTests(&fixedDetection);
  FaceFeatureAdapter face = adapterOf(templateFace(0.4f));
  std::vector<FaceFeatureAdapter> faces{face};
  const float E = eyeWidth(face, true);
  std::vector<unsigned char> pixels(600 * 700 * 4, 90);
  params[ACTION_EYES_PUP].strength = 50;
  std::vector<MakeUpActionType> actions{ACTION_EYES_PUP};
  struct Case {
    float radius;  // what the relocation keeps, as a share of the eye width
    bool fallback;
  } cases[] = {{0.3f, false}, {0.39f, false}, {0.45f, true}, {0.9f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    // This inverts the 1.15 enlargement and rounds to a whole pixel. For an eye 60 pixels wide,
    // share 0.45 gives 23, kept as 26.45; that is above 0.4 * 60 = 24, so the radius falls back to
    // 15. Share 0.39 gives 20, kept as 23, and is accepted.
    g_radius = static_cast<int>(c.radius * E / 1.15f + 0.5f);
    MakeUpPreProcessor pre(nullptr);
    ASSERT_TRUE(pre.CPUPartProcess(PIXEL_MODE_RGBA, pixels.data(), 600, 700, 600 * 4, faces, params, actions, false));
    const PupsEstLocation& p = pre.GetPreStaticData(0)->pups;
    if (c.fallback) {
      // The fallback replaces the centre as well as the radius: it takes eye point 0, rounded to
      // whole pixels. The detected centre is dropped along with the oversized radius.
      EXPECT_EQ(p.left_center, cv::Point(cvRound(face.eye_left[0].x), cvRound(face.eye_left[0].y)));
      EXPECT_FLOAT_EQ(p.left_radius, 0.25f * E);
      EXPECT_EQ(p.right_center, cv::Point(cvRound(face.eye_right[0].x), cvRound(face.eye_right[0].y)));
    } else {
      EXPECT_NEAR(p.left_radius, g_radius * 1.15f, 1e-3);
      EXPECT_LE(p.left_radius, 0.4f * E);
    }
  }
  // On a camera buffer only lip masks are measured.
  MakeUpPreProcessor pre(nullptr);
  // The call still succeeds on a camera buffer; it just leaves the pupil record at zero. Success
  // therefore does not mean that a pupil was found, and readers have to look at the radius.
  ASSERT_TRUE(pre.CPUPartProcess(PIXEL_MODE_RGBA, pixels.data(), 600, 700, 600 * 4, faces, params, actions, true));
  EXPECT_EQ(pre.GetPreStaticData(0)->pups.left_radius, 0);
  // Slots beyond the three faces have no record.
  EXPECT_EQ(pre.GetPreStaticData(3), nullptr);
  EXPECT_EQ(pre.GetPreStaticData(-1), nullptr);
}

TEST_F(PrePass, PupilsAreMeasuredOnlyAboveStrengthOne) {
  PortraitUtility_setDetectionForTests(&fixedDetection);
  g_radius = 5;
  std::vector<FaceFeatureAdapter> faces{adapterOf(templateFace(0.4f))};
  std::vector<unsigned char> pixels(600 * 700 * 4, 90);
  std::vector<MakeUpActionType> actions{ACTION_EYES_PUP};
  // The limit is strict: 1.0 measures nothing and 1.01 does. A zero radius marks an unmeasured
  // eye, so both eyes are checked through their radii.
  const std::pair<float, bool> cases[] = {{0, false}, {1.0f, false}, {1.01f, true}};
  for (auto [strength, measured] : cases) {
    SCOPED_TRACE(strength);
    params[ACTION_EYES_PUP].strength = strength;
    MakeUpPreProcessor pre(nullptr);
    ASSERT_TRUE(pre.CPUPartProcess(PIXEL_MODE_RGBA, pixels.data(), 600, 700, 600 * 4, faces, params, actions, false));
    const PupsEstLocation& p = pre.GetPreStaticData(0)->pups;
    EXPECT_EQ(p.left_radius > 0, measured);
    EXPECT_EQ(p.right_radius > 0, measured);
  }
}

TEST_F(PrePass, AClosedEyeKeepsItsRecord) {
  PortraitUtility_setDetectionForTests(&fixedDetection);
  g_radius = 5;
  std::vector<cv::Point_<float>> pts = templateFace(0.4f);
  // Flattening the lid points to the height of point 104 removes the eye's opening but leaves its
  // x positions alone. The left eye then stays at radius 0 while the right one is still measured,
  // and the call as a whole succeeds.
  for (int l : {54, 72, 53, 57, 73, 56}) pts[l].y = pts[104].y;  // left lids shut
  std::vector<FaceFeatureAdapter> faces{adapterOf(pts)};
  std::vector<unsigned char> pixels(600 * 700 * 4, 90);
  params[ACTION_EYES_PUP].strength = 50;
  std::vector<MakeUpActionType> actions{ACTION_EYES_PUP};
  MakeUpPreProcessor pre(nullptr);
  ASSERT_TRUE(pre.CPUPartProcess(PIXEL_MODE_RGBA, pixels.data(), 600, 700, 600 * 4, faces, params, actions, false));
  EXPECT_EQ(pre.GetPreStaticData(0)->pups.left_radius, 0);
  EXPECT_GT(pre.GetPreStaticData(0)->pups.right_radius, 0);
}

// A detection whose answer comes from the colour at the middle of the eye
// rectangle, in the packed RGBA rows the finder is handed.
int colourDetection(unsigned char* rgba, int width, int, ::MyPoint_tag p1, ::MyPoint_tag, ::MyPoint_tag p2,
                    ::MyPoint_tag, int w, int h, int, int, ::MyPoint_tag* centre, int* radius, unsigned char*,
                    cv::Mat&) {
  // The offset assumes rows of exactly width * 4 bytes. For a 600-wide picture with a 40 x 20 crop
  // at (100, 200) it is (210 * 600 + 120) * 4 = 504480. If padded rows arrived unpacked, this
  // would read a different pixel and give a different answer.
  const unsigned char* px = rgba + (static_cast<size_t>(p2.y + h / 2) * width + p1.x + w / 2) * 4;
  // Red sets x, green sets y and blue sets the radius, so swapped channels show up in the result.
  // The remainders keep the centre inside the crop and the radius between 8 and 11.
  centre->x = px[0] % w;
  centre->y = px[1] % h;
  *radius = 8 + px[2] % 4;
  return 0;
}

// The pupils are measured on the picture the caller describes, whatever its
// channel order, grey or row padding.
TEST_F(PrePass, PupilsReadTheCallersLayout) {
  PortraitUtility_setDetectionForTests(&colourDetection);
  const int W = 600, H = 700;
  // Noise makes neighbouring pixels differ, so reading with a wrong row step or channel order is
  // likely to change the measured values. A flat picture would hide both mistakes.
  const RGBAImage image = RGBAImage::noise(W, H, 5);
  std::vector<FaceFeatureAdapter> faces{adapterOf(templateFace(0.4f))};
  params[ACTION_EYES_PUP].strength = 50;
  std::vector<MakeUpActionType> actions{ACTION_EYES_PUP};
  auto measure = [&](MakeUpImagePixelMode mode, const cv::Mat& pixels) {
    MakeUpPreProcessor pre(nullptr);
    cv::Mat copy = pixels;  // shares the rows, padding and all
    EXPECT_TRUE(pre.CPUPartProcess(mode, copy.data, W, H, static_cast<int>(copy.step), faces, params, actions,
                                   false));
    // The record is returned by value, because the pre-processor that owns it is destroyed when
    // the lambda ends.
    return pre.GetPreStaticData(0)->pups;
  };
  auto same = [](const PupsEstLocation& a, const PupsEstLocation& b) {
    EXPECT_EQ(a.left_center, b.left_center);
    EXPECT_EQ(a.right_center, b.right_center);
    EXPECT_FLOAT_EQ(a.left_radius, b.left_radius);
    EXPECT_FLOAT_EQ(a.right_radius, b.right_radius);
  };
  // This header only wraps the pixels of image, without copying them, so image must stay alive and
  // unchanged while the cases run.
  const cv::Mat rgba(H, W, CV_8UC4, const_cast<unsigned char*>(image.pixels.data()));
  // Rows padded by 9 pixels of white.
  auto padded = [&](const cv::Mat& m) {
    cv::Mat wide(H, W + 9, m.type(), cv::Scalar::all(255));
    m.copyTo(wide(cv::Rect(0, 0, W, H)));
    // The view keeps the wide buffer alive and keeps its step: 609 * 4 = 2436 bytes for RGBA
    // instead of 2400, and 609 instead of 600 for grey. That step is what measure passes on.
    return wide(cv::Rect(0, 0, W, H));
  };
  cv::Mat bgra, grey, greyRGBA;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
  cv::cvtColor(grey, greyRGBA, cv::COLOR_GRAY2RGBA);
  // Packed RGBA input serves as the reference for both groups. The grey cases compare with grey
  // spread over three equal channels, since the colour picture would give the detection other
  // values.
  const PupsEstLocation colour = measure(PIXEL_MODE_RGBA, rgba), mono = measure(PIXEL_MODE_RGBA, greyRGBA);
  struct Case {
    const char* what;
    MakeUpImagePixelMode mode;
    cv::Mat pixels;
    const PupsEstLocation& expected;
  } cases[] = {
      {"RGBA with padded rows", PIXEL_MODE_RGBA, padded(rgba), colour},
      {"BGRA", PIXEL_MODE_BGRA, bgra, colour},
      {"BGRA with padded rows", PIXEL_MODE_BGRA, padded(bgra), colour},
      {"grey", PIXEL_MODE_GRAY, grey, mono},
      {"grey with padded rows", PIXEL_MODE_GRAY, padded(grey), mono},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    same(measure(c.mode, c.pixels), c.expected);
  }
  // A row step shorter than a row is refused before anything is read.
  for (int step : {W * 4 - 4, 0, -W * 4}) {
    SCOPED_TRACE(step);
    MakeUpPreProcessor pre(nullptr);
    std::vector<unsigned char> pixels = image.pixels;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pre.CPUPartProcess(PIXEL_MODE_RGBA, pixels.data(), W, H, step, faces, params, actions, false));
    testing::internal::GetCapturedStderr();
    // The steps tried are 2396, 0 and -2400 bytes against the 2400 a row needs. After the refusal
    // the record is still there and still zero, so no half-made measurement is left behind.
    EXPECT_EQ(pre.GetPreStaticData(0)->pups.left_radius, 0);
  }
}

class PrePassRender : public EngineGLTest {};

// A record serves the render it was measured for; the next render reads it
// empty unless the pre-pass ran again.
TEST_F(PrePassRender, RecordsAreSpentByTheRender) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  std::vector<std::vector<cv::Point_<float>>> faces{templateFace(0.2f)};
  api.SetFeatures(faces);
  MakeUpActionParam pup;
  pup.strength = 50;
  api.SetActionParam(ACTION_EYES_PUP, &pup);
  MakeUpActionParam lips;
  lips.strength = 50;
  // Style 2 fills both the fog and the moisten mask, so the end of the test can check that each is
  // emptied.
  lips.perform_style = 2;
  api.SetActionParam(ACTION_MOUTH_LIPS_PAINT, &lips);
  const int W = 240, H = 300;
  RGBAImage image = RGBAImage::noise(W, H, 5);
  std::vector<MakeUpActionType> actions{ACTION_EYES_PUP, ACTION_MOUTH_LIPS_PAINT};
  ASSERT_TRUE(api.RunMakeUpCPUPart(PIXEL_MODE_RGBA, image.pixels.data(), W, H, W * 4, actions, false));
  // The pointer is taken before the render and read again after it, so the test relies on the
  // record being cleared in place rather than replaced. The two checks that follow show it was
  // filled first; without them the later zeros would prove nothing.
  PreProcessorData* d = api.GetRender()->GetPreProcessor()->GetPreStaticData(0);
  EXPECT_GT(d->pups.left_radius, 0);
  EXPECT_FALSE(d->mouth.fog_mask.empty());
  auto in = texture(image);
  GLTexture out;
  out.setSize(W, H);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), W, H, true));
  testing::internal::GetCapturedStderr();
  // One call to RunStaticMakeUp is enough to spend the record, centre and masks included. To use
  // the measurements in a further render, RunMakeUpCPUPart has to be called again first.
  EXPECT_EQ(d->pups.left_radius, 0);
  EXPECT_EQ(d->pups.left_center, cv::Point(0, 0));
  EXPECT_TRUE(d->mouth.fog_mask.empty());
  EXPECT_TRUE(d->mouth.moisten_mask.empty());
}

// The fitting hook estimates no head: the face mask is refused, not drawn
// from head points that are not there.
TEST_F(PrePassRender, NoHeadPointsNoFaceMask) {
  MakeUpPreProcessor pre(render.get());
  // Loading succeeds and FaceShapeFit returns an object, so neither step reveals that the head is
  // absent. FillFaceMask has to find that out from the fitted face itself.
  ASSERT_TRUE(pre.LoadFaceShapeModel(nullptr, nullptr, nullptr));
  FaceFeatureAdapter face = adapterOf(templateFace(0.4f));
  FittedFace fitted = pre.GetMorphing()->FaceShapeFit(&face, 600, 700);
  GLTexture work, mask;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pre.FillFaceMask(&face, fitted, render.get(), &work, &mask, 600, 700, true, 0, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::MakeUpPreProcessor - FillFaceMask - head points missing\n");
  // The refusal comes before the mask texture is given a size, so a width of 0 tells the caller
  // that there is no mask.
  EXPECT_EQ(mask.getWidth(), 0);
}
