// Pictures of the engine's renders, kept as goldens and compared in tiles.
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

// Sends one MakeUpActionParam per pair, in list order. Each gets a new object, so nothing but the
// strength differs from the struct's defaults and no setting carries over from the pair before.
void setStrengths(QuvanaMakeUpAPI& api, std::initializer_list<std::pair<MakeUpActionType, float>> strengths) {
  for (auto [type, s] : strengths) {
    MakeUpActionParam p;
    p.strength = s;
    api.SetActionParam(type, &p);
  }
}

// Integer division drops the odd pixel: a 1101 px side becomes 550. Goldens saved through here
// have that rounded size.
RGBAImage halfSize(const RGBAImage& image) { return mt::resizeImage(image, image.width / 2, image.height / 2); }

// An eye-shadow material drawn on the template canvas: a soft blob over the
// upper lid of the image-left eye, transparent elsewhere, with its red
// channel carrying the same shape (so it also serves as a grey mask for a
// caller's colour). Its top-left corner sits at (330, 540) of the template.
const cv::Point_<float> kShadowLeftTop(330, 540);
// The blob is an ellipse centred on template point (428, 596), which is (98, 56) in the material,
// with half-axes of 75 and 26 px. Worked pixel (143, 56): dx = 0.6, dy = 0, shape = 0.64^0.6 ≈
// 0.765, so alpha is 195; 143 % 30 = 23 lies in the darker stripe, so red is 0.7 of that, 137.
RGBAImage shadowMaterial() {
  RGBAImage m(190, 140);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      const float dx = (x + kShadowLeftTop.x - 428) / 75.0f, dy = (y + kShadowLeftTop.y - 596) / 26.0f;
      // The clamp to 0 must come before the power: outside the ellipse the base is negative, and a
      // fractional power of it would be NaN. An exponent below 1 keeps the middle broad and lets
      // the rim fall off steeply.
      const float shape = std::pow(std::max(0.0f, 1.0f - dx * dx - dy * dy), 0.6f);
      const float stripe = x % 30 < 15 ? 1.0f : 0.7f;  // shows how the material is laid on the lid
      uint8_t* p = m.at(x, y);
      p[0] = static_cast<uint8_t>(std::lround(255 * shape * stripe));
      p[1] = 50;
      // With 140 rows this runs from 200 down to 61, a vertical gradient that would show a flipped
      // material. A height above 201 would take it below zero.
      p[2] = static_cast<uint8_t>(200 - y);
      p[3] = static_cast<uint8_t>(std::lround(255 * shape));
    }
  return m;
}

// Owns both vertex buffers and frees them on every way out of a test, including the early return
// of a failed ASSERT. It is filled by reference, because a copy would delete the same buffers
// twice.
struct EyeMeshes {
  vertex_buffer_t* left = nullptr;
  vertex_buffer_t* right = nullptr;
  ~EyeMeshes() {
    if (left) vertex_buffer_delete(left);
    if (right) vertex_buffer_delete(right);
  }
};

// The eye-edge meshes of both eyes over a W × H image; the image-right eye
// reads the same material mirrored, placed at the mirrored position.
void buildEyeMeshes(FaceFeatureAdapter& face, int W, int H, int mw, int mh, EyeMeshes& out) {
  // Overwrites both pointers without freeing them, so `out` has to come in empty.
  out.left = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  out.right = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  // Face and template points are paired by index, nine per eye, so both lists must keep the same
  // order. The adapter must already have had its landmarks inserted.
  std::vector<cv::Point_<float>> fl(face.eye_left, face.eye_left + 9), fr(face.eye_right, face.eye_right + 9);
  std::vector<cv::Point_<float>> tl(std_eye_left_features, std_eye_left_features + 9);
  std::vector<cv::Point_<float>> tr(std_eye_right_features, std_eye_right_features + 9);
  // Reflects the material's rectangle about the template's vertical middle. The left one spans x =
  // 330 to 330 + mw, so the right one must end at width - 330 and start mw before that.
  const cv::Point_<float> rightTop(MAKEUP_TEMPLATE_WIDTH - kShadowLeftTop.x - mw, kShadowLeftTop.y);
  EyeTwiceEdgeVertex(fl, tl, MAKEUP_TEMPLATE_HEIGHT, W, H, mw, mh, kShadowLeftTop, out.left, false, false);
  EyeTwiceEdgeVertex(fr, tr, MAKEUP_TEMPLATE_HEIGHT, W, H, mw, mh, rightTop, out.right, true, true);
}

// The face's surroundings, enlarged so landmarks and meshes can be seen.
cv::Rect faceBox(const std::vector<cv::Point_<float>>& pts, int W, int H) {
  cv::Rect box = cv::boundingRect(pts);
  // The offsets use the original width and height, so they come before the box is enlarged. A 200
  // × 240 box gains 50 px left and right, 80 above and 40 below; the larger share on top takes in
  // the forehead.
  box.x -= box.width / 4;
  box.y -= box.height / 3;
  box.width = box.width * 3 / 2;
  box.height = box.height * 3 / 2;
  return box & cv::Rect(0, 0, W, H);
}

class EngineGolden : public kalmora::gltest::GLTest {};

TEST_F(EngineGolden, ColourAdjustmentOfThePhotoAndTheCrop) {
  const RGBAImage full = photo();
  ASSERT_GT(full.width, 0) << "run scripts/setup for the test photos";
  RGBAImage table = material("skin_lc.pnga");
  ASSERT_EQ(table.width, 64) << "the materials tool writes " << KALMORA_MATERIALS_OUT;

  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  api.SetMaterial(MATERIAL_SKIN_COLOR_LUT, table.pixels.data(), 64, 64, 0, nullptr);
  // The CPU reference below repeats these numbers by hand in `params` and `params1`; change both
  // together.
  setStrengths(api, {{ACTION_BASIC_LIGHTNESS, 25},
                     {ACTION_BASIC_CONTRAST, 20},
                     {ACTION_BASIC_SATURATION, 25},
                     {ACTION_BASIC_SHARPEN, 60},
                     {ACTION_BASIC_SKIN_COLOR, 70}});
  struct Case {
    const char* name;
    RGBAImage image;
  } cases[] = {{"makeup_engine_colour_photo.png", full}, {"makeup_engine_colour_crop.png", oneInchCrop(full)}};
  // One engine serves both images, so the table and the strengths set above must survive the first
  // run, and a change of image size between runs is covered too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int W = c.image.width, H = c.image.height;
    GLTexture in, out;
    mt::upload(in, c.image);
    out.setSize(W, H);
    ASSERT_TRUE(api.RunRealTimeMakeUp(in.getValue(), out.getValue(), W, H, false));
    const RGBAImage result = mt::readBack(out);

    mt::ProgramInputs pin;
    const FImage f = FImage::fromRGBA(c.image), t = FImage::fromRGBA(table);
    pin.unit[0] = &f;
    pin.unit[1] = &t;
    // The order is the program's, not that of setStrengths: lightness, contrast, saturation, skin
    // colour. Sharpening, 60, goes into the second vector with the image size.
    pin.params = {25, 20, 25, 70};
    pin.params1 = {0, 60, static_cast<float>(W), static_cast<float>(H)};
    const FImage ref = mt::fullScreenPass(W, H, [&](glm::vec2 uv) { return mt::referenceFragment(14, pin, uv, uv); });
    EXPECT_TRUE(mt::nearImage(result, ref.toRGBA(), 2));

    // The reference check above ran at full size; the reduction is just for the stored picture.
    // Saving comes before the comparison, so a mismatch still leaves a picture to look at.
    const RGBAImage kept = W > 600 ? halfSize(result) : result;
    mt::saveImage(kept, kalmora::gltest::outputPath(std::string("makeup_engine/") + c.name));
    EXPECT_TRUE(mt::matchesGolden(kept, golden(c.name)));
  }
}

TEST_F(EngineGolden, LandmarksAndEyeMeshesOverTheFace) {
  RGBAImage image = photo();
  std::vector<cv::Point_<float>> pts = astronautFace();
  if (pts.size() != 106) GTEST_SKIP() << "testdata/faces/astronaut_106.json is made by the face library";
  ASSERT_GT(image.width, 0);
  FaceFeatureAdapter face;
  face.FacePP106Insert(pts.data());
  EyeMeshes meshes;
  buildEyeMeshes(face, image.width, image.height, 190, 140, meshes);
  ASSERT_EQ(meshes.left->vertices->size, 21u);

  const cv::Rect box = faceBox(pts, image.width, image.height);
  // Scales the face box to 1000 px wide whatever the face's size, so the numbers drawn beside the
  // landmarks stay readable.
  const float k = 1000.0f / box.width;
  cv::Mat big;
  cv::resize(asMat(image)(box), big, cv::Size(), k, k, cv::INTER_CUBIC);
  // Moves a photo position into the enlarged picture: first subtract the box's corner, then scale,
  // and round last so that the error stays within half an enlarged pixel.
  auto at = [&](cv::Point_<float> p) { return cv::Point(cvRound((p.x - box.x) * k), cvRound((p.y - box.y) * k)); };
  for (vertex_buffer_t* mesh : {meshes.left, meshes.right}) {
    const auto verts = mt::meshVertices(mesh);
    const auto ix = mt::meshIndices(mesh);
    // The first texture coordinate is the vertex's place in the photo as a fraction of its size,
    // so multiplying by width and height gives photo pixels.
    auto pixel = [&](int i) {
      return at({verts[i].tex0.x * image.width, verts[i].tex0.y * image.height});
    };
    // Three indices make a triangle, and (e + 1) % 3 closes it back to its first corner. Edges
    // shared by two triangles are drawn twice.
    for (size_t t = 0; t + 2 < ix.size(); t += 3)
      for (int e = 0; e < 3; ++e)
        cv::line(big, pixel(ix[t + e]), pixel(ix[t + (e + 1) % 3]), cv::Scalar(40, 220, 255, 255), 1, cv::LINE_AA);
  }
  // Drawn after the mesh so that dots and numbers lie on top of its lines.
  for (int i = 0; i < 106; ++i) {
    cv::circle(big, at(pts[i]), 3, cv::Scalar(255, 40, 40, 255), cv::FILLED, cv::LINE_AA);
    cv::putText(big, std::to_string(i), at(pts[i]) + cv::Point(4, -3), cv::FONT_HERSHEY_PLAIN, 0.8,
                cv::Scalar(255, 255, 120, 255), 1, cv::LINE_AA);
  }
  const RGBAImage picture = fromMat(big);
  mt::saveImage(picture, kalmora::gltest::outputPath("makeup_engine/makeup_engine_face_points.png"));
  EXPECT_TRUE(mt::matchesGolden(picture, golden("makeup_engine_face_points.png")));
}

TEST_F(EngineGolden, TheSixBlendProgramsThroughTheEyeMeshes) {
  const RGBAImage image = photo();
  std::vector<cv::Point_<float>> pts = astronautFace();
  if (pts.size() != 106) GTEST_SKIP() << "testdata/faces/astronaut_106.json is made by the face library";
  ASSERT_GT(image.width, 0);
  const int W = image.width, H = image.height;
  FaceFeatureAdapter face;
  face.FacePP106Insert(pts.data());
  const RGBAImage mat = shadowMaterial();
  EyeMeshes meshes;
  buildEyeMeshes(face, W, H, mat.width, mat.height, meshes);
  GPURender render;
  GLTexture material;
  mt::upload(material, mat);
  const FImage photoF = FImage::fromRGBA(image), matF = FImage::fromRGBA(mat);

  struct Case {
    // `type` selects the engine's blend and `program` the CPU formula it is checked against, so
    // the two must name the same blend. `colour` tells whether a caller's colour is passed.
    MakeUpBlendType type;
    int program;
    bool colour;
  } cases[] = {{MU_BLEND_NORMAL, 3, false}, {MU_BLEND_SOFT_LIGHT, 4, false}, {MU_BLEND_MULTIPLY, 5, true},
               {MU_BLEND_LIGHTEN, 8, false}, {MU_BLEND_HARD_LIGHT, 9, false}, {MU_BLEND_OVERLAY, 6, true}};
  const cv::Rect eyes = cv::boundingRect(std::vector<cv::Point_<float>>{pts[52], pts[61], pts[35], pts[40]});
  // Leaves 12 px at the left, right and top, and 28 below (40 - 12), then clips to the photo.
  const cv::Rect crop = cv::Rect(eyes.x - 12, eyes.y - 12, eyes.width + 24, eyes.height + 40) & cv::Rect(0, 0, W, H);
  // Two rows of three panels, each the crop enlarged 3 times. The factor must match the resize
  // below, or the panels would not fill the sheet, whose memory starts uninitialised.
  cv::Mat sheet(crop.height * 3 * 2, crop.width * 3 * 3, CV_8UC4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.program);
    GLTexture in, out;
    mt::upload(in, image);
    // Both units share one material; the flag makes the right one read it mirrored, matching the
    // mesh built for the mirrored position.
    MapUnit left{meshes.left, &material, false}, right{meshes.right, &material, true};
    unsigned char colour[4] = {200, 70, 160, 255};
    ASSERT_TRUE(render.BlendMeshRender(&in, &out, nullptr, {left, right}, c.type, 0.8f, c.colour ? colour : nullptr));
    RGBAImage result = mt::readBack(out);

    // The same draw on the CPU: both meshes read the untouched photo.
    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = &matF;
    // An alpha of -1 is the reference's counterpart to passing a null colour to the engine; a real
    // colour is scaled from 0..255 to 0..1.
    pin.blendColor = c.colour ? glm::vec4(200 / 255.0f, 70 / 255.0f, 160 / 255.0f, 1) : glm::vec4(0, 0, 0, -1);
    // Starting from the photo gives the pixels outside both meshes their expected value, since the
    // mesh passes write just what they cover.
    FImage ref = photoF;
    std::vector<uint8_t> edge(W * H, 0), e;
    for (const MapUnit& u : {left, right}) {
      pin.attParam = {0.8f, 0, u.mirror ? 1.0f : 0.0f, 0};
      mt::meshPass(ref, mt::meshVertices(u.mesh), mt::meshIndices(u.mesh),
                   [&](const mt::Varyings& v) { return mt::referenceFragment(c.program, pin, v.tex0, v.tex1); }, &e);
      // Collects the edge pixels of both meshes in one mask, because the comparison below runs
      // once, after both are drawn.
      for (size_t p = 0; p < e.size(); ++p) edge[p] |= e[p];
    }
    EXPECT_TRUE(mt::nearImage(result, ref.toRGBA(), 2, &edge));
    EXPECT_NE(result.pixels, image.pixels);
    // Every pixel under the meshes read the photo: none is left transparent.
    for (size_t p = 3; p < result.pixels.size(); p += 4) ASSERT_EQ(result.pixels[p], 255) << p / 4 % W << "," << p / 4 / W;

    cv::Mat panel;
    cv::resize(asMat(result)(crop), panel, cv::Size(), 3, 3, cv::INTER_CUBIC);
    // Cases fill the sheet row by row: case 4 goes to column 4 % 3 = 1, row 4 / 3 = 1.
    panel.copyTo(sheet(cv::Rect(static_cast<int>(i % 3) * panel.cols, static_cast<int>(i / 3) * panel.rows,
                                panel.cols, panel.rows)));
  }
  const RGBAImage picture = fromMat(sheet);
  mt::saveImage(picture, kalmora::gltest::outputPath("makeup_engine/makeup_engine_blend_meshes.png"));
  EXPECT_TRUE(mt::matchesGolden(picture, golden("makeup_engine_blend_meshes.png")));
}

TEST_F(EngineGolden, SkinMapOfThePhoto) {
  const RGBAImage image = photo();
  std::vector<cv::Point_<float>> pts = astronautFace();
  if (pts.size() != 106) GTEST_SKIP() << "testdata/faces/astronaut_106.json is made by the face library";
  ASSERT_GT(image.width, 0);
  const int W = image.width, H = image.height;
  // Means of the face box (its 33 contour points), on the programs' scale.
  const cv::Rect box = cv::boundingRect(std::vector<cv::Point_<float>>(pts.begin(), pts.begin() + 33)) &
                       cv::Rect(0, 0, W, H);
  double r = 0, g = 0, cb = 0, cr = 0, cg = 0;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) {
      const uint8_t* p = image.at(x, y);
      const double R = p[0] / 255.0, G = p[1] / 255.0, B = p[2] / 255.0;
      r += R;
      g += G;
      // In each of these three sums the weights cancel, so any grey gives exactly 0.5. The
      // extremes are 0.5 ± 0.439, that is 0.061 and 0.939, so the clamp never changes a value
      // here.
      cb += std::clamp(-0.148 * R - 0.291 * G + 0.439 * B + 0.5, 0.0, 1.0);
      cr += std::clamp(0.439 * R - 0.368 * G - 0.071 * B + 0.5, 0.0, 1.0);
      cg += std::clamp(-0.318 * R + 0.439 * G - 0.121 * B + 0.5, 0.0, 1.0);
    }
  // The clipped box must not be empty, or the means below would be 0 / 0.
  const double n = box.area();
  GPURender render;
  ShaderEntity* skin = render.GetFilter()->GetShader(MAKEUP_SHADER_SKIN_MAP);
  // The vector holds the means of red, green, Cb and Cr in that order; the mean of Cg goes
  // separately in the float.
  std::vector<ShaderParam> params{
      ShaderParam(skin->params[SHADER_PARAM_CUSTOM_VEC4_1], static_cast<float>(r / n), static_cast<float>(g / n),
                  static_cast<float>(cb / n), static_cast<float>(cr / n)),
      ShaderParam(skin->params[SHADER_PARAM_CUSTOM_FLOAT0], static_cast<float>(cg / n))};
  GLTexture in, out;
  mt::upload(in, image);
  out.setSize(W, H);
  ASSERT_TRUE(render.RunShader(&in, &out, skin, params));
  const RGBAImage map = mt::readBack(out);

  mt::ProgramInputs pin;
  const FImage f = FImage::fromRGBA(image);
  pin.unit[0] = &f;
  pin.men_cb_cr_cg_r = {static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(cb / n),
                        static_cast<float>(cr / n)};
  // Despite its name this takes the mean of Cg; the mean of green is the second component of the
  // vector above.
  pin.mean_g = static_cast<float>(cg / n);
  const FImage ref = mt::fullScreenPass(W, H, [&](glm::vec2 uv) { return mt::referenceFragment(13, pin, uv, uv); });
  EXPECT_TRUE(mt::nearImage(map, ref.toRGBA(), 2));
  // Skin is bright, the suit and the flag are not.
  const cv::Point_<float> cheek = (pts[3] + pts[54]) * 0.5f;
  // Fixed limits on the 0..255 scale, independent of the reference: they would catch a mistake
  // that the engine and the CPU formula share. The probe lies halfway between contour point 3 and
  // eye point 54.
  EXPECT_GT(map.at(static_cast<int>(cheek.x), static_cast<int>(cheek.y))[0], 120);
  // A fixed position in this particular photo, to be chosen anew if the photo changes.
  EXPECT_LT(map.at(200, 400)[0], 40);
  // The golden is opaque, so the map can be looked at.
  RGBAImage picture = map;
  for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
  mt::saveImage(picture, kalmora::gltest::outputPath("makeup_engine/makeup_engine_skin_map.png"));
  EXPECT_TRUE(mt::matchesGolden(picture, golden("makeup_engine_skin_map.png")));
}

TEST_F(EngineGolden, TheWarpModuleOnTheCrop) {
  const RGBAImage full = photo();
  std::vector<cv::Point_<float>> pts = astronautFace();
  if (pts.size() != 106) GTEST_SKIP() << "testdata/faces/astronaut_106.json is made by the face library";
  ASSERT_GT(full.width, 0);
  // The crop and its landmarks, as the edit screen hands them over.
  const RGBAImage crop = oneInchCrop(full);
  // The crop is the 246 × 335 px part of the photo starting at (100, 0), enlarged to 1100 × 1500.
  // Photo point (223, 100) lands at (123 · 1100 / 246, 100 · 1500 / 335) = (550, 447.8).
  const float kx = 1100.0f / 246, ky = 1500.0f / 335;
  std::vector<cv::Point_<float>> face;
  for (const auto& p : pts) face.emplace_back((p.x - 100) * kx, p.y * ky);
  const std::vector<cv::Point_<float>> given = face;

  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  std::vector<std::vector<cv::Point_<float>>> faces{face};
  api.SetFeatures(faces);
  // The thinning slider at 30, with big eyes and a thin nose of a suit.
  setStrengths(api, {{ACTION_WARP_V_FACE, 30},
                     {ACTION_WARP_THIN_FACE, 30},
                     {ACTION_WARP_SMALL_FACE, 30},
                     {ACTION_WARP_BIG_EYE, 40},
                     {ACTION_WARP_THIN_NOSE, 40}});
  GLTexture in, out;
  mt::upload(in, crop);
  out.setSize(1100, 1500);
  // Capturing starts after the setup, so that just the run's own messages count.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(api.RunRealTimeMakeUp(in.getValue(), out.getValue(), 1100, 1500, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the warp module drew
  const RGBAImage result = mt::readBack(out);
  EXPECT_NE(result.pixels, crop.pixels);
  // The returned landmarks follow the warp: the jaw comes in, the eyes stay.
  const auto warped = api.GetWarpedFeatures();
  ASSERT_EQ(warped.size(), 1u);
  // Points 4 and 28 face each other on the contour, so their distance in x is the jaw's width. It
  // must shrink by more than 5 of the crop's 1100 px, which rounding alone could not cause.
  const float jawBefore = given[28].x - given[4].x, jawAfter = warped[0][28].x - warped[0][4].x;
  EXPECT_LT(jawAfter, jawBefore - 5);
  EXPECT_NEAR(warped[0][104].y, given[104].y, 10);

  // The face before and after, side by side; the returned landmarks are
  // dotted over the warped face so one can see they sit on its features.
  const cv::Rect box = faceBox(given, 1100, 1500);
  RGBAImage before = crop, after = result;
  cv::Mat sideBySide;
  // Both halves are cut with the same box, as joining them needs equal heights. The warped face
  // therefore begins at x = box.width, which the dots below add to their position.
  cv::hconcat(asMat(before)(box), asMat(after)(box), sideBySide);
  for (const auto& p : warped[0])
    cv::circle(sideBySide, cv::Point(cvRound(p.x - box.x + box.width), cvRound(p.y - box.y)), 3,
               cv::Scalar(60, 255, 60, 255), cv::FILLED, cv::LINE_AA);
  const RGBAImage kept = halfSize(fromMat(sideBySide));
  mt::saveImage(kept, kalmora::gltest::outputPath("makeup_engine/makeup_engine_warp_crop.png"));
  EXPECT_TRUE(mt::matchesGolden(kept, golden("makeup_engine_warp_crop.png")));
}

}  // namespace
