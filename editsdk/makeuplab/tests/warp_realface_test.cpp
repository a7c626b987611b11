// The face lift and the eye meshes on a real face: pictures of every
// strength to look at (under <build>/test-output/warp/), and goldens.
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/InterFacePoint.h"
#include "editsdk/makeuplab/tests/WarpTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
using namespace warptest;
using Pt = cv::Point_<float>;

namespace {

// The face's surroundings in the 512 photo and in the one-inch crop.
const cv::Rect kFace512(155, 0, 127, 200), kFaceInch(280, 0, 560, 880);
// The eyes and brows of the one-inch crop.
const cv::Rect kEyes(340, 340, 480, 180);

std::string golden(const std::string& name) { return std::string(KALMORA_TESTDATA) + "/golden/makeup/" + name; }

// A view on the image's own pixels, not a copy: what is drawn into the Mat lands in the image,
// which has to outlive it.
cv::Mat wrap(RGBAImage& image) { return cv::Mat(image.height, image.width, CV_8UC4, image.pixels.data()); }

// The landmarks as small red dots.
void drawLandmarks(RGBAImage& image, const Pt* pts, float radius) {
  // The circles take fixed-point coordinates with four fractional bits, hence the factor 16 on
  // centre and radius and the shift of 4. A radius of 1.2 becomes 19, or about 1.19 px, so small
  // dots keep their sub-pixel place.
  cv::Mat m = wrap(image);
  // pts must point to at least 106 landmarks, as no length is passed along.
  for (int k = 0; k < 106; ++k)
    cv::circle(m, cv::Point2f(pts[k].x, pts[k].y) * 16, static_cast<int>(radius * 16), cv::Scalar(255, 40, 40, 255),
               cv::FILLED, cv::LINE_AA, 4);
}

// Copies row by row at four bytes a pixel. The rectangle must lie wholly inside the image, because
// nothing is clamped.
RGBAImage crop(const RGBAImage& image, cv::Rect r) {
  RGBAImage out(r.width, r.height);
  for (int y = 0; y < r.height; ++y)
    std::copy(image.at(r.x, r.y + y), image.at(r.x, r.y + y) + r.width * 4, out.at(0, y));
  return out;
}

// A checkerboard of 24 px squares in two tones, with a grid line every 96.
RGBAImage checkerboard(int W, int H) {
  RGBAImage image(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = image.at(x, y);
      // The parity of the square's column plus its row: pixel (30, 10) is in column 1, row 0, so
      // it is dark.
      const bool dark = ((x / 24) + (y / 24)) % 2;
      // Lines are 2 px wide and win over both tones; they fall on every fourth square's edge.
      const bool line = x % 96 < 2 || y % 96 < 2;
      p[0] = line ? 20 : dark ? 60 : 230;
      p[1] = line ? 120 : dark ? 80 : 220;
      p[2] = line ? 220 : dark ? 110 : 200;
      p[3] = 255;
    }
  return image;
}

// Loads the photo and its landmarks for each test. Either may be missing, so every test first
// checks for a picture and exactly 106 points and skips itself otherwise.
class WarpRealFaceTest : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    full = photo();
    pts = astronautFace();
  }

  // The warped image with the re-mapped landmarks drawn.
  RGBAImage warped(const RGBAImage& image, const std::vector<Pt>& landmarks, const Strengths& s, int grid,
                   float dot, bool withLandmarks = true) {
    auto r = liftRenderer(grid);
    s.applyTo(*r);
    std::vector<FaceFeatureAdapter> faces{adapter(landmarks)};
    auto in = texture(image);
    GLTexture out;
    out.setSize(image.width, image.height);
    // Starts as the unwarped input, which is what comes back, with the landmarks where they were,
    // if Run reports that it drew nothing.
    RGBAImage result = image;
    if (r->Run(&faces[0], in.get(), &out, render->GetFBO(), shader(MAKEUP_SHADER_NORMAL))) {
      // Has to follow Run, whose warp it applies to the landmarks. The dots drawn below then sit
      // on the moved features and show whether picture and points agree.
      r->UpdateWarpedFeatures(&faces);
      result = mt::readBack(out);
    }
    if (withLandmarks) drawLandmarks(result, faces[0].features, dot);
    return result;
  }

  RGBAImage full;
  std::vector<Pt> pts;
};

// One sheet per strength: -50, none, +50 (the thinning slider: none and 30).
struct PictureRow {
  // Used in the output file names and as the test's name suffix, so it must be unique and hold
  // only letters, digits and underscores.
  const char* name;
  float Strengths::*field;  // null: the thinning slider (V face, thin face and small face)
};
// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the struct's raw bytes.
void PrintTo(const PictureRow& row, std::ostream* os) { *os << row.name; }

const PictureRow kPictureRows[] = {
    {"big_eye", &Strengths::bigEye},         {"eye_move", &Strengths::eyeMoveLR},
    {"eye_rotate", &Strengths::eyeRotate},   {"eye_stretch_lr", &Strengths::eyeHStrech},
    {"eye_stretch_ud", &Strengths::eyeVStrech}, {"thin_face", &Strengths::thinFace},
    {"v_face", &Strengths::vFace},           {"small_face", &Strengths::smallFace},
    {"head_stretch", &Strengths::headStrech}, {"mouth", &Strengths::mouth},
    {"thin_nose", &Strengths::thinNose},     {"chin_stretch", &Strengths::chinStrech},
    {"thinning_30", nullptr},
};

// Each row is a test of its own, so that the pictures are drawn side by side.
class WarpPictureTest : public WarpRealFaceTest, public ::testing::WithParamInterface<PictureRow> {};

TEST_P(WarpPictureTest, PicturesOfEveryStrength) {
  if (full.width == 0 || pts.size() != 106) GTEST_SKIP() << "needs the astronaut photo and its landmarks";
  const RGBAImage inch = oneInchCrop(full);
  std::vector<Pt> inchPts;
  // The landmarks go through the same crop as the picture, or the warp would act beside the face.
  for (const Pt& p : pts) inchPts.push_back(oneInchPoint(p));
  const PictureRow& row = GetParam();
  const std::string name = row.name;
  Strengths minus, plus;
  // Only the row's own strength leaves its default. For the thinning row minus keeps all its
  // defaults, so that sheet's left column repeats the unwarped middle one.
  if (row.field) {
    minus.*(row.field) = -50;
    plus.*(row.field) = 50;
  } else {
    plus.vFace = plus.thinFace = plus.smallFace = 30;
  }

  // A sheet to look at: -50, none, +50 (top: the one-inch crop, bottom: the
  // 512 photo), the head at half the crop's scale.
  const int tileW = 280, tileH = 440;
  RGBAImage sheet(tileW * 3, tileH * 2), eyes(kEyes.width, kEyes.height * 3);
  int column = 0;
  // The null entry stands for default strengths, the middle column. The list's type is spelled out
  // because it can't be deduced from a mix of pointers and nullptr.
  for (const Strengths* s : std::initializer_list<const Strengths*>{&minus, nullptr, &plus}) {
    // The landmark dots are smaller here than on the crop, where the face covers many more pixels.
    const RGBAImage a = warped(full, pts, s ? *s : Strengths{}, 200, 1.2f);
    const RGBAImage b = warped(inch, inchPts, s ? *s : Strengths{}, 200, 4);
    if (s) {
      // The column is told by address, not by value, as minus may equal the defaults. The thinning
      // row thus saves "thinning_30_none" and "thinning_30", the others "_-50" and "_+50"; the
      // middle column is not saved on its own.
      const std::string tag = name + (s == &minus ? (row.field ? "_-50" : "_none") : (row.field ? "_+50" : ""));
      ASSERT_TRUE(mt::saveImage(a, kalmora::gltest::outputPath("warp/astronaut_" + tag + ".png")));
      ASSERT_TRUE(mt::saveImage(b, kalmora::gltest::outputPath("warp/crop_" + tag + ".png")));
    }
    const RGBAImage tb = mt::resizeImage(crop(b, kFaceInch), tileW, tileH);
    const RGBAImage ta = mt::resizeImage(crop(a, kFace512), tileW, tileH);
    for (int r = 0; r < tileH; ++r) {
      // The crop's tile fills sheet rows 0 to 439 and the photo's tile rows 440 to 879, each
      // column starting 280 px after the last.
      std::copy(tb.at(0, r), tb.at(0, r) + tileW * 4, sheet.at(column * tileW, r));
      std::copy(ta.at(0, r), ta.at(0, r) + tileW * 4, sheet.at(column * tileW, tileH + r));
    }
    const RGBAImage te = crop(b, kEyes);
    // One copy is enough because the strip and the sheet are equally wide, so the rows follow each
    // other without gaps. Column 2 lands at row 360.
    std::copy(te.pixels.begin(), te.pixels.end(), eyes.at(0, column * kEyes.height));
    ++column;
  }
  ASSERT_TRUE(mt::saveImage(sheet, kalmora::gltest::outputPath("warp/compare_" + name + ".png")));
  ASSERT_TRUE(mt::saveImage(eyes, kalmora::gltest::outputPath("warp/compare_" + name + "_eyes.png")));
}

INSTANTIATE_TEST_SUITE_P(Strengths, WarpPictureTest, ::testing::ValuesIn(kPictureRows),
                         [](const ::testing::TestParamInfo<PictureRow>& info) { return std::string(info.param.name); });

TEST_F(WarpRealFaceTest, Goldens) {
  if (full.width == 0 || pts.size() != 106) GTEST_SKIP() << "needs the astronaut photo and its landmarks";
  const RGBAImage inch = oneInchCrop(full);
  std::vector<Pt> inchPts;
  for (const Pt& p : pts) inchPts.push_back(oneInchPoint(p));
  // The head of the one-inch crop at half size.
  auto face = [&](float Strengths::*field, float v) {
    // One strength at a time, the others at their defaults, so a mismatch points to a single warp.
    // The landmark dots are part of the picture, which means a change in how the points are
    // re-mapped fails the golden as well.
    Strengths s;
    s.*field = v;
    return mt::resizeImage(crop(warped(inch, inchPts, s, 200, 4), kFaceInch), 280, 440);
  };
  // The checkerboard is warped with the face's landmarks although it shows no face: its straight
  // lines make bends visible that skin would hide.
  struct Case {
    const char* file;
    RGBAImage image;
  } cases[] = {
      {"warp_thin_face.png", face(&Strengths::thinFace, 80)},
      {"warp_big_eye.png", face(&Strengths::bigEye, 80)},
      {"warp_head_stretch.png", face(&Strengths::headStrech, 80)},
      {"warp_checkerboard.png",
       mt::resizeImage(crop(warped(checkerboard(1100, 1500), inchPts, Strengths::all(60), 200, 4), kFaceInch), 280,
                       440)},
  };
  for (const Case& c : cases) {
    // Saved before the comparison, so the new picture is there to look at when the golden differs.
    // A mismatch does not end the loop, and the remaining cases are still compared.
    ASSERT_TRUE(mt::saveImage(c.image, kalmora::gltest::outputPath(std::string("warp/golden_") + c.file)));
    EXPECT_TRUE(mt::matchesGolden(c.image, golden(c.file))) << c.file;
  }
}

// The eye meshes drawn as wireframes over the one-inch crop's eyes.
TEST_F(WarpRealFaceTest, EyeMeshWireframes) {
  if (full.width == 0 || pts.size() != 106) GTEST_SKIP() << "needs the astronaut photo and its landmarks";
  RGBAImage inch = oneInchCrop(full);
  std::vector<Pt> inchPts;
  for (const Pt& p : pts) inchPts.push_back(oneInchPoint(p));
  FaceFeatureAdapter face = adapter(inchPts);
  for (bool coarse : {true, false}) {
    InterFacePoint ifp;
    // The landmarks and the picture's size have to be set before the eye meshes are asked for.
    ifp.SetFaceInfo(&face, inch.width, inch.height);
    GLTexture mL, mR;
    mL.setTextureValue(190, 140, 1, false);
    mR.setTextureValue(190, 140, 1, false);
    vertex_buffer_t* bL = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
    vertex_buffer_t* bR = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
    MeshParam left{bL, &mL, {330, 540}}, right{bR, &mR, {565, 540}};
    ASSERT_EQ(ifp.GetTriangleMeshEye(&left, &right, coarse), std::make_pair(true, true));
    // A fresh copy for each density, so the fine wires are not drawn over the coarse ones.
    RGBAImage picture = inch;
    cv::Mat m = wrap(picture);
    for (vertex_buffer_t* b : {bL, bR}) {
      const auto v = mt::meshVertices(b);
      const auto ix = mt::meshIndices(b);
      // The first texture coordinate is a fraction of the whole picture, here turned into pixels
      // and then into sixteenths for the fixed-point line drawing: 0.25 of a 1000 px width is 250
      // px, passed as 4000.
      auto px = [&](int k) { return cv::Point2f(v[k].tex0.x * inch.width, v[k].tex0.y * inch.height) * 16; };
      // Three indices make a triangle, and (e + 1) % 3 closes it with the edge from the last
      // corner to the first. Writing the bound as t + 2 keeps it right for an empty list, where
      // size() - 2 would wrap round.
      for (size_t t = 0; t + 2 < ix.size(); t += 3)
        for (int e = 0; e < 3; ++e)
          cv::line(m, px(ix[t + e]), px(ix[t + (e + 1) % 3]), coarse ? cv::Scalar(60, 255, 80, 255)
                                                                      : cv::Scalar(255, 230, 40, 255),
                   1, cv::LINE_AA, 4);
    }
    // Drawn after the wires so that the dots stay on top.
    drawLandmarks(picture, face.features, 3);
    // The eyes' part of the picture.
    const RGBAImage eyes = crop(picture, cv::Rect(200, 330, 700, 400));
    ASSERT_TRUE(mt::saveImage(eyes, kalmora::gltest::outputPath(std::string("warp/eye_mesh_") +
                                                                (coarse ? "coarse" : "fine") + ".png")));
    // The test created both buffers itself and deletes them once their triangles have been read.
    vertex_buffer_delete(bL);
    vertex_buffer_delete(bR);
  }
}

}  // namespace
