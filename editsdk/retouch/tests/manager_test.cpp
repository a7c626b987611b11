#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <regex>
#include <vector>

#include "editsdk/retouch/FacialMask.h"
#include "editsdk/retouch/FlwEyebagRemoval.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/retouch/tests/SyntheticFace.h"
#include "editsdk/retouch/tests/TestOutput.h"
#include "editsdk/soften/orvixSoften.h"

using MKX::MKXSkinProMgr;

namespace {

// Acne-run settings used throughout: up to 60 spots, eigenvalue ratio 4,
// darkness above 6 grey levels, saliency above 1.
constexpr int32_t kMaxSpots = 60;
constexpr float kRatio = 4.0f, kDarkness = 6.0f, kSaliency = 1.0f;

std::vector<uint8_t> bytes(const cv::Mat& rgba) { return {rgba.data, rgba.data + rgba.total() * 4}; }

cv::Mat asMat(std::vector<uint8_t>& b, int w, int h) { return cv::Mat(h, w, CV_8UC4, b.data()); }

struct Outcome {
  std::vector<uint8_t> out;
  bool ok = false;
  std::string printed;
};

Outcome soften(MKXSkinProMgr& m, const synth::Face& f, int32_t strength, uint8_t fill = 0xAB) {
  Outcome r;
  r.out.assign(f.rgba.total() * 4, fill);
  testing::internal::CaptureStdout();
  r.ok = m.PERunSkinPro(f.rgba.data, r.out.data(), f.rgba.cols, f.rgba.rows, strength, {f.points}, f.box);
  r.printed = testing::internal::GetCapturedStdout();
  return r;
}

Outcome clean(MKXSkinProMgr& m, const cv::Mat& rgba, const std::vector<MKX::FacePoints>& faces, uint8_t fill = 0xAB) {
  Outcome r;
  r.out.assign(rgba.total() * 4, fill);
  testing::internal::CaptureStdout();
  r.ok = m.PERunAutoCleanAcne(rgba.data, r.out.data(), rgba.cols, rgba.rows, faces, kMaxSpots, kRatio, kDarkness, kSaliency);
  r.printed = testing::internal::GetCapturedStdout();
  return r;
}

bool untouched(const Outcome& r, uint8_t fill = 0xAB) {
  return std::all_of(r.out.begin(), r.out.end(), [fill](uint8_t b) { return b == fill; });
}

// The point the dump prints after a label, or (-1, -1).
cv::Point dumped(const std::string& printed, const std::string& label) {
  const std::regex re("QVMakeUp::" + label + " - PEFacePointsSet - \\((-?\\d+), (-?\\d+)\\)\n");
  std::smatch m;
  if (!std::regex_search(printed, m, re)) return {-1, -1};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

const synth::Face& face() {
  static const synth::Face f = synth::drawFace(360, 450);
  return f;
}

// A face much larger than its w x h image, so the clipped face rectangle is
// exactly (0, 0, w - 1, h - 1); landmark 16 (the chin) sits at `chin`.
// The face's points with its box, and no separate eye or mouth points.
void setBoxPoints(MKXSkinProMgr& m, const synth::Face& f) {
  auto* k = new keyPts_t;
  MKXSkinProMgr::fFacialPoints2keyPts106(*k, f.points);
  std::vector<MKX::POINT> eye(8), mouth(12);
  m.PEFacePointsSet(f.box.x, f.box.y, f.box.x + f.box.width, f.box.y + f.box.height, eye, eye, mouth, k);
}

// A 32-bit accessor holding a copy of the face photo (the manager takes it).
MKX::PixelAccessor* accessorOf(const synth::Face& f) {
  auto* img = new MKX::PixelAccessor(f.rgba.cols, f.rgba.rows, 32, nullptr, true);
  std::memcpy(img->GetPixels(), f.rgba.data, f.rgba.total() * 4);
  return img;
}

cv::Mat plainImage(int w, int h) {
  cv::Mat m(h, w, CV_8UC4, cv::Scalar(222, 170, 140, 255));
  cv::randn(m, cv::Scalar(200, 160, 130, 255), cv::Scalar(6, 6, 6, 0));
  return m;
}

MKX::FacePoints oversizedFace(int w, int h, cv::Point2f chin) {
  auto p = synth::landmarks(w / 2.0f, h * 0.1f, float(w), float(h));
  p[16] = chin;
  return p;
}

}  // namespace

TEST(SkinProManager, SoftenRefusalsLeaveTheOutput) {
  MKXSkinProMgr m;
  EXPECT_TRUE(soften(m, face(), 0).ok);
  EXPECT_TRUE(untouched(soften(m, face(), 0)));
  EXPECT_TRUE(untouched(soften(m, face(), -5)));
  Outcome none;
  none.out.assign(face().rgba.total() * 4, 0xAB);
  EXPECT_TRUE(m.PERunSkinPro(face().rgba.data, none.out.data(), face().rgba.cols, face().rgba.rows, 500, {}, face().box));
  EXPECT_TRUE(untouched(none));
  // The largest strength takes the direct path and ends like any other.
  const Outcome top = soften(m, face(), INT32_MAX);
  EXPECT_TRUE(top.ok);
  EXPECT_FALSE(untouched(top));
  synth::Face shortFace = face();
  shortFace.points.resize(105);
  const Outcome r = soften(m, shortFace, 500);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(untouched(r));
}

TEST(SkinProManager, BlendUpTo1000DirectAbove) {
  const synth::Face& f = face();
  const int W = f.rgba.cols, H = f.rgba.rows, hw = (W + 1) / 2, hh = (H + 1) / 2;
  // the same steps by hand, from the soften library
  keyPts_t k;
  MKXSkinProMgr::fFacialPoints2keyPts106(k, f.points);
  auto skin = MKXSkinProMgr::GenSkinMap(f.rgba.data, W, H, f.box.x, f.box.y, f.box.x + f.box.width, f.box.y + f.box.height);
  auto featureMask = [&] {
    cv::Mat m(hh, hw, CV_8U, cv::Scalar(255));
    facialFeaturesMask(m, k);
    return m;
  };
  std::vector<uint8_t> src = bytes(f.rgba);
  VixImg srcImg(VIX_FMT_RGBA, W, H, src.data()), skinImg(VIX_FMT_GRAY, hw, hh, skin.get());
  cv::Mat mask = featureMask();
  VixImg maskImg(VIX_FMT_GRAY, hw, hh, mask.data);
  orvixSoftenAlgAlphaBlend2 blend(&srcImg, &skinImg, &maskImg, &k);
  std::vector<uint8_t> want1000 = src, want1001 = src;
  VixImg w1(VIX_FMT_RGBA, W, H, want1000.data()), w2(VIX_FMT_RGBA, W, H, want1001.data());
  blend.soften(&w1, 1000);
  blend.soften(&w2, 0);
  cv::Mat mask2 = featureMask();
  VixImg mask2Img(VIX_FMT_GRAY, hw, hh, mask2.data);
  skinSoftenDirect(&w2, &w2, &skinImg, &mask2Img, &k, 1001);

  MKXSkinProMgr m;
  const Outcome a = soften(m, f, 1000), b = soften(m, f, 1001), c = soften(m, f, 500);
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  EXPECT_EQ(a.out, want1000);
  EXPECT_EQ(b.out, want1001);
  EXPECT_NE(a.out, b.out);
  EXPECT_NE(a.out, src);
  EXPECT_NE(c.out, a.out);
  EXPECT_NE(a.printed.find("QVMakeUp::左眼内眼角 - PEFacePointsSet - ("), std::string::npos);
  EXPECT_NE(a.printed.find("CALprobility : Running time is: "), std::string::npos);

  std::vector<uint8_t> aa = a.out, bb = b.out;
  cv::Mat strip;
  cv::hconcat(std::vector<cv::Mat>{f.rgba, asMat(aa, W, H), asMat(bb, W, H)}, strip);
  testout::writeRgba("soften_synthetic_1000_1001.png", strip);
}

TEST(SkinProManager, NoUpperLidBuildsNoSoftenObject) {
  const synth::Face& f = face();
  MKXSkinProMgr m;
  EXPECT_FALSE(m.PESkinSoften(500, false)) << "nothing set yet";
  auto* k = new keyPts_t;
  MKXSkinProMgr::fFacialPoints2keyPts106(*k, f.points);
  k->leftEye.upperPts.clear();
  std::vector<MKX::POINT> eye(8, {1, 1}), mouth(12, {2, 2});
  testing::internal::CaptureStdout();
  m.PEFacePointsSet(0, 0, f.rgba.cols, f.rgba.rows, eye, eye, mouth, k);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(m.PESkinSoften(500, false)) << "no image yet";
  auto* img = accessorOf(f);
  ASSERT_TRUE(m.PEImageSet(img));
  EXPECT_TRUE(m.PESkinSoften(500, false));
  EXPECT_FALSE(m.HasSoftenObject());
  EXPECT_EQ(std::memcmp(m.PEImageGet()->GetPixels(), f.rgba.data, f.rgba.total() * 4), 0);
  EXPECT_FALSE(m.PEImageSet(nullptr));
}

TEST(SkinProManager, PointDumpFormat) {
  MKXSkinProMgr m;
  std::vector<MKX::POINT> left(8), right(7), mouth(12);
  for (int i = 0; i < 8; ++i) left[i] = {i, -i};
  for (int i = 0; i < 12; ++i) mouth[i] = {100 + i, 7};
  testing::internal::CaptureStdout();
  m.PEFacePointsSet(1, 2, 30, 40, left, right, mouth, new keyPts_t);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head =
      "QVMakeUp:: - PEFacePointsSet - -----------人脸范围-----------\n\n"
      "QVMakeUp::人脸左上角 - PEFacePointsSet - (1, 2)\n"
      "QVMakeUp::人脸右下角 - PEFacePointsSet - (30, 40)\n"
      "QVMakeUp:: - PEFacePointsSet - -----------左眼区域-----------\n\n"
      "QVMakeUp::左眼内眼角 - PEFacePointsSet - (0, 0)\n"
      "QVMakeUp::左眼外眼角 - PEFacePointsSet - (1, -1)\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("QVMakeUp::左眼眉毛外角 - PEFacePointsSet - (7, -7)\n"
                     "QVMakeUp:: - PEFacePointsSet - -----------右眼区域-----------\n\n"
                     "QVMakeUp:: - PEFacePointsSet - -----------鼻子及嘴巴区域-----------\n\n"
                     "QVMakeUp::眼中 - PEFacePointsSet - (100, 7)\n"),
            std::string::npos)
      << "a right-eye list of seven points prints no points";
  EXPECT_NE(out.find("QVMakeUp::下巴 - PEFacePointsSet - (111, 7)\n"), std::string::npos);
  ASSERT_TRUE(m.AllPoints());
  EXPECT_EQ(m.AllPoints()->size(), 27u);
}

TEST(SkinProManager, SpotRunRefusalsAndTinyFaces) {
  MKXSkinProMgr m;
  const cv::Mat img = plainImage(40, 60);
  EXPECT_FALSE(clean(m, img, {}).ok);
  EXPECT_TRUE(untouched(clean(m, img, {})));
  auto shortFace = oversizedFace(40, 60, {20, 59});
  shortFace.resize(100);
  EXPECT_TRUE(untouched(clean(m, img, {shortFace})));

  // clipped to (0, 0, 20, 59): not wider than 20, the input comes back as it is
  const cv::Mat narrow = plainImage(21, 60);
  const Outcome r20 = clean(m, narrow, {oversizedFace(21, 60, {10, 59})});
  EXPECT_TRUE(r20.ok);
  EXPECT_EQ(r20.out, bytes(narrow));
  EXPECT_EQ(r20.printed.find("PEFacePointsSet"), std::string::npos);
  // 21 wide runs; the right edge is width - 1
  const cv::Mat wider = plainImage(22, 60);
  const Outcome r21 = clean(m, wider, {oversizedFace(22, 60, {11, 59})});
  EXPECT_TRUE(r21.ok);
  EXPECT_EQ(dumped(r21.printed, "人脸右下角"), cv::Point(21, 59));
  EXPECT_EQ(dumped(r21.printed, "人脸左上角"), cv::Point(0, 0));
}

TEST(SkinProManager, SpotRunWorkingSizes) {
  struct Case {
    int w, h;
    cv::Point2f chin;
    cv::Point mapped;  // the chin in the working frame
  } cases[] = {{301, 601, {150, 600}, {120, 480}}, {601, 301, {300, 300}, {240, 240}}, {401, 401, {200, 400}, {240, 480}}};
  for (const auto& c : cases) {
    MKXSkinProMgr m;
    const Outcome r = clean(m, plainImage(c.w, c.h), {oversizedFace(c.w, c.h, c.chin)});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(dumped(r.printed, "人脸右下角"), cv::Point(c.w - 1, c.h - 1));
    EXPECT_EQ(dumped(r.printed, "下巴"), c.mapped) << c.w << "x" << c.h;
  }
}

TEST(SkinProManager, SpotRunCropAddsHalfTheOutlineAboveIt) {
  // Every fourth outline point on the square (100, 200) - (200, 300): its box
  // is (100, 200) 101 x 101, the crop starts 101 / 2 = 50 rows above it and
  // reaches as far below its top: (100, 150) to (201, 301).
  auto p = synth::landmarks(150, 250, 50, 50);
  const cv::Point2f square[9] = {{100, 200}, {100, 250}, {100, 300}, {150, 300}, {200, 300},
                                 {200, 250}, {200, 200}, {150, 200}, {125, 200}};
  for (int i = 0; i < 9; ++i) p[size_t(4 * i)] = square[i];
  MKXSkinProMgr m;
  const Outcome r = clean(m, plainImage(400, 600), {p});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(dumped(r.printed, "人脸左上角"), cv::Point(100, 150));
  EXPECT_EQ(dumped(r.printed, "人脸右下角"), cv::Point(201, 301));
}

TEST(SkinProManager, SpotRunFillsPaintedSpots) {
  const synth::Face& f = face();
  cv::Mat spotted = f.rgba.clone();
  const float hw = f.box.width / 2.0f, hh = f.box.height / 2.0f, cx = f.box.x + hw, cy = f.box.y + hh;
  std::vector<cv::Point> spots;
  for (auto [u, v] : {std::pair{-0.5f, 0.1f}, {0.52f, 0.12f}, {-0.6f, 0.3f}, {0.62f, 0.28f}, {-0.35f, 0.72f}}) {
    spots.emplace_back(int(cx + u * hw), int(cy + v * hh));
    cv::circle(spotted, spots.back(), 3, cv::Scalar(130, 90, 70, 255), cv::FILLED, cv::LINE_AA);
  }
  MKXSkinProMgr m;
  Outcome r = clean(m, spotted, {f.points});
  ASSERT_TRUE(r.ok);
  cv::Mat out = asMat(r.out, f.rgba.cols, f.rgba.rows);
  for (const auto& s : spots) {
    const cv::Vec4b got = out.at<cv::Vec4b>(s), skin = f.rgba.at<cv::Vec4b>(s);
    EXPECT_LT(cv::norm(cv::Vec3i(got[0], got[1], got[2]) - cv::Vec3i(skin[0], skin[1], skin[2])), 20) << s;
  }
  // only spot neighbourhoods change
  cv::Mat diff;
  cv::absdiff(out, spotted, diff);
  cv::cvtColor(diff, diff, cv::COLOR_RGBA2GRAY);
  cv::Mat near = cv::Mat::zeros(diff.size(), CV_8U);
  for (const auto& s : spots) cv::circle(near, s, 9, 255, cv::FILLED);
  EXPECT_EQ(cv::countNonZero(diff & ~near), 0);
  EXPECT_GT(cv::countNonZero(diff), 0);
  cv::Mat strip;
  cv::hconcat(std::vector<cv::Mat>{spotted, out}, strip);
  testout::writeRgba("spot_run_synthetic.png", strip);
}

TEST(SkinProManager, RunsLeaveNothingBehind) {
  const synth::Face a = synth::drawFace(300, 380, 1), b = synth::drawFace(340, 400, 2);
  MKXSkinProMgr shared;
  const Outcome s1 = soften(shared, a, 700), s2 = soften(shared, b, 300);
  const Outcome c1 = clean(shared, a.rgba, {a.points}), c2 = clean(shared, b.rgba, {b.points});
  MKXSkinProMgr f1, f2, f3, f4;
  EXPECT_EQ(s1.out, soften(f1, a, 700).out);
  EXPECT_EQ(s2.out, soften(f2, b, 300).out);
  EXPECT_EQ(c1.out, clean(f3, a.rgba, {a.points}).out);
  EXPECT_EQ(c2.out, clean(f4, b.rgba, {b.points}).out);
  EXPECT_EQ(shared.PEImageGet(), nullptr);
  EXPECT_EQ(shared.KeyPoints(), nullptr);
  EXPECT_FALSE(shared.HasSoftenObject());
}

TEST(SkinProManager, CropRectangleIsKeptInsideTheImage) {
  const synth::Face& f = face();
  MKXSkinProMgr m;
  auto* k = new keyPts_t;
  MKXSkinProMgr::fFacialPoints2keyPts106(*k, f.points);
  std::vector<MKX::POINT> eye(8), mouth(12);
  testing::internal::CaptureStdout();
  m.PEFacePointsSet(0, 0, 10, 10, eye, eye, mouth, k);
  auto* img = accessorOf(f);
  ASSERT_TRUE(m.PEImageSet(img));
  EXPECT_TRUE(m.PEAutoCleanAcne({f.rgba.cols - 50, f.rgba.rows - 60, 400, 400}, 10, kRatio, kDarkness, kSaliency, 480));
  EXPECT_FALSE(m.PEAutoCleanAcne({f.rgba.cols + 5, 0, 40, 40}, 10, kRatio, kDarkness, kSaliency, 480));
  testing::internal::GetCapturedStdout();
}

TEST(SkinProManager, FoldAndEyeBagStepOnlyWhenAsked) {
  const synth::Face& f = face();
  auto softened = [&](bool folds) {
    MKXSkinProMgr m;
    testing::internal::CaptureStdout();
    setBoxPoints(m, f);
    auto* img = accessorOf(f);
    m.PEImageSet(img);
    EXPECT_TRUE(m.PESkinSoften(400, folds));
    testing::internal::GetCapturedStdout();
    return std::vector<uint8_t>(m.PEImageGet()->GetPixels(), m.PEImageGet()->GetPixels() + f.rgba.total() * 4);
  };
  const std::vector<uint8_t> plain = softened(false);
  EXPECT_NE(softened(true), plain);
  // The step is fold and eye-bag removal at strength 80 each, on the softened photo.
  std::vector<uint8_t> expect = plain;
  keyPts_t k;
  MKXSkinProMgr::fFacialPoints2keyPts106(k, f.points);
  VixImg img(VIX_FMT_RGBA, uint32_t(f.rgba.cols), uint32_t(f.rgba.rows), expect.data());
  FlwEyebagRevomal(&img, k, false, 80, false, 80);
  EXPECT_EQ(softened(true), expect);
}

// The soften object is built from the image and face of the first soften
// step; a new image or face must not be softened with the old one's copies
// (the old photo came back, and a larger new photo overran the old skin map).
TEST(SkinProManager, ANewImageOrFaceIsSoftenedAfresh) {
  const synth::Face a = synth::drawFace(300, 380, 1), b = synth::drawFace(300, 380, 2);
  const synth::Face larger = synth::drawFace(340, 420, 3);
  synth::Face moved = a;  // a smaller face, lower on the photo
  moved.points = synth::landmarks(160, 220, 70, 100);
  moved.box = cv::Rect(90, 120, 140, 200);
  auto step = [](MKXSkinProMgr& m, const synth::Face& points, const synth::Face& photo, int32_t strength) {
    testing::internal::CaptureStdout();
    setBoxPoints(m, points);
    const bool set = m.PEImageSet(accessorOf(photo)), softened = m.PESkinSoften(strength, false);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(set && softened);
    const uint8_t* p = m.PEImageGet()->GetPixels();
    return std::vector<uint8_t>(p, p + photo.rgba.total() * 4);
  };
  struct Case {
    const char* what;
    const synth::Face &points, &photo;
    int32_t strength;
  } cases[] = {
      {"new photo of the same size", a, b, 700},
      {"larger photo, direct soften", larger, larger, 1500},
      {"new face on the same photo", moved, a, 700},
  };
  for (const auto& c : cases) {
    MKXSkinProMgr reused, fresh;
    step(reused, a, a, c.strength);
    EXPECT_TRUE(step(reused, c.points, c.photo, c.strength) == step(fresh, c.points, c.photo, c.strength)) << c.what;
  }
}

TEST(SkinProManager, RunsRefuseUnusableBuffers) {
  // Refused before anything is read, so the small buffers stand in for any size.
  const synth::Face& f = face();
  std::vector<uint8_t> in(64, 0x40);
  struct Case {
    const char* what;
    bool nullIn, nullOut;
    int32_t w, h;
  } cases[] = {
      {"no input", true, false, 4, 4},       {"no output", false, true, 4, 4},
      {"zero width", false, false, 0, 4},    {"negative height", false, false, 4, -3},
      {"too many pixels", false, false, 40000, 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MKXSkinProMgr m;
    std::vector<uint8_t> out(64, 0xAB);
    const uint8_t* src = c.nullIn ? nullptr : in.data();
    uint8_t* dst = c.nullOut ? nullptr : out.data();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.PERunSkinPro(src, dst, c.w, c.h, 500, {f.points}, f.box));
    EXPECT_FALSE(m.PERunAutoCleanAcne(src, dst, c.w, c.h, {f.points}, kMaxSpots, kRatio, kDarkness, kSaliency));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(m.PEImageGet(), nullptr);
  }
}

TEST(SkinProManager, StepsRefuseBeforeSetUpAndAfterClean) {
  const synth::Face& f = face();
  MKXSkinProMgr m;
  const cv::Rect all(0, 0, f.rgba.cols, f.rgba.rows);
  EXPECT_FALSE(m.PEAutoCleanAcne(all, 10, kRatio, kDarkness, kSaliency, 480)) << "nothing set yet";
  testing::internal::CaptureStdout();
  setBoxPoints(m, f);
  EXPECT_FALSE(m.PEAutoCleanAcne(all, 10, kRatio, kDarkness, kSaliency, 480)) << "no image yet";
  auto* img = accessorOf(f);
  ASSERT_TRUE(m.PEImageSet(img));
  EXPECT_FALSE(m.PEAutoCleanAcne(all, 10, kRatio, kDarkness, kSaliency, 0)) << "no working size";
  ASSERT_TRUE(m.PESkinSoften(300, false));
  EXPECT_TRUE(m.HasSoftenObject());
  m.PEClean();
  EXPECT_FALSE(m.PESkinSoften(300, false));
  EXPECT_FALSE(m.PEAutoCleanAcne(all, 10, kRatio, kDarkness, kSaliency, 480));
  EXPECT_FALSE(m.HasSoftenObject());
  EXPECT_EQ(m.PEImageGet(), nullptr);
  m.PEClean();  // a second clean finds nothing to free
  testing::internal::GetCapturedStdout();
}

TEST(SkinProManager, TinyPhotosAndFacesOffThePhoto) {
  // Landmarks far outside the pixels: the runs still end. Past the right or
  // bottom the clipped face is too small and the spot run hands the input
  // back; past the left or top the clip keeps the face's width from column 0.
  const synth::Face& f = face();
  struct Case {
    int w, h;
    cv::Point2f shift;
    bool copied;
  } cases[] = {{1, 1, {0, 0}, true},         {2, 3, {0, 0}, true},           {17, 17, {0, 0}, true},
               {300, 300, {2000, 2000}, true}, {300, 300, {-2000, -900}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " shift " << c.shift);
    const cv::Mat img = plainImage(c.w, c.h);
    MKX::FacePoints pts = f.points;
    for (auto& p : pts) p += c.shift;
    const cv::Rect box(f.box.x + int(c.shift.x), f.box.y + int(c.shift.y), f.box.width, f.box.height);
    MKXSkinProMgr m;
    Outcome s;
    s.out.assign(img.total() * 4, 0xAB);
    testing::internal::CaptureStdout();
    s.ok = m.PERunSkinPro(img.data, s.out.data(), c.w, c.h, 500, {pts}, box);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s.ok);
    EXPECT_FALSE(untouched(s));
    const Outcome r = clean(m, img, {pts});
    EXPECT_TRUE(r.ok);
    if (c.copied) {
      EXPECT_EQ(r.out, bytes(img));
    }
    EXPECT_FALSE(untouched(r));
    EXPECT_EQ(m.PEImageGet(), nullptr);
  }
}

TEST(SkinProManager, AnEmptyImageIsRefusedAndNothingRunsOnIt) {
  // An accessor of an unsupported depth, or too large to describe, holds no pixels.
  const synth::Face& f = face();
  for (auto* empty : {new MKX::PixelAccessor(30, 30, 12, nullptr, true),
                      new MKX::PixelAccessor(70000, 70000, 32, nullptr, true)}) {
    ASSERT_EQ(empty->GetPixels(), nullptr);
    EXPECT_EQ(empty->GetWidth(), 0u);
    MKXSkinProMgr m;
    testing::internal::CaptureStdout();
    setBoxPoints(m, f);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m.PEImageSet(empty));
    EXPECT_FALSE(m.PESkinSoften(500, true));
    EXPECT_FALSE(m.PEAutoCleanAcne({0, 0, 30, 30}, 10, kRatio, kDarkness, kSaliency, 480));
  }
}

TEST(SkinProManager, LandmarksThatAreNoNumberOrBeyondAnyPhotoAreRefused) {
  // Landmarks a caller's tracker may hand over when it loses the face. Ones
  // that are no number, or beyond what a float holds to the pixel, became key
  // points whose sums overflowed; the face is refused whole and the output is
  // left as it was. Collapsed or merely far-off faces still run.
  const synth::Face& f = face();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float edge = float(1 << 24);
  struct Case {
    const char* what;
    std::function<void(MKX::FacePoints&)> spoil;
    bool runs;
  } cases[] = {
      {"every point NaN", [&](MKX::FacePoints& p) { for (auto& q : p) q = {nan, nan}; }, false},
      {"one pupil NaN", [&](MKX::FacePoints& p) { p[104].x = nan; }, false},
      {"one outline point NaN", [&](MKX::FacePoints& p) { p[8].y = nan; }, false},
      {"one point infinite", [&](MKX::FacePoints& p) { p[16].y = inf; }, false},
      {"every point past int", [&](MKX::FacePoints& p) { for (auto& q : p) q = {3e9f, -3e9f}; }, false},
      {"one point past the limit", [&](MKX::FacePoints& p) { p[0] = {-2 * edge, 10}; }, false},
      {"every point on one spot", [&](MKX::FacePoints& p) { for (auto& q : p) q = {180, 200}; }, true},
      {"every point at the limit", [&](MKX::FacePoints& p) { for (auto& q : p) q = {edge, -edge}; }, true},
      {"one point at half the limit", [&](MKX::FacePoints& p) { p[0] = {-edge / 2, edge / 2}; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    synth::Face spoilt = f;
    c.spoil(spoilt.points);
    MKXSkinProMgr m;
    const Outcome s = soften(m, spoilt, 500);
    const Outcome r = clean(m, spoilt.rgba, {spoilt.points});
    EXPECT_EQ(s.ok, c.runs);
    EXPECT_EQ(untouched(s), !c.runs);
    EXPECT_EQ(r.ok, c.runs);
    EXPECT_EQ(untouched(r), !c.runs);
    EXPECT_EQ(m.PEImageGet(), nullptr);
  }
}

// Setting only the image, or only the face, is enough for the next soften to
// start afresh: each row's second run ends as a fresh manager's run on the
// second image and face does (its skin map, and with a new image its pixels).
TEST(SkinProManager, ANewImageAloneOrAFaceAloneIsSoftenedAfresh) {
  const synth::Face& f = face();
  synth::Face other = f;
  other.rgba = cv::Mat();
  cv::flip(f.rgba, other.rgba, 1);  // the same size, other pixels
  synth::Face narrow = f;
  narrow.box = {f.box.x + f.box.width / 4, f.box.y + f.box.height / 4, f.box.width / 2, f.box.height / 2};
  auto setFace = [](MKXSkinProMgr& m, const synth::Face& of) {
    auto* k = new keyPts_t;
    MKXSkinProMgr::fFacialPoints2keyPts106(*k, of.points);
    std::vector<MKX::POINT> eye(8), mouth(12);
    m.PEFacePointsSet(of.box.x, of.box.y, of.box.x + of.box.width, of.box.y + of.box.height, eye, eye, mouth, k);
  };
  auto work = [](const MKXSkinProMgr& m) {
    const MKX::PixelAccessor* img = m.PEImageGet();
    return std::vector<uint8_t>(img->GetPixels(), img->GetPixels() + size_t(img->GetWidth()) * img->GetHeight() * 4);
  };
  auto skinMap = [](const MKXSkinProMgr& m) {
    const MKX::PixelAccessor* s = m.HalfSkinMap();
    if (!s) return std::vector<uint8_t>();
    return std::vector<uint8_t>(s->GetPixels(), s->GetPixels() + size_t(s->GetWidth()) * s->GetHeight() * 4);
  };
  const struct {
    const char* what;
    const synth::Face& image;  // the second run's image and face box
    const synth::Face& box;
    bool newImage;
  } rows[] = {
      {"a new image", other, f, true},
      {"a new face", f, narrow, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    testing::internal::CaptureStdout();
    MKXSkinProMgr m;
    setFace(m, f);
    ASSERT_TRUE(m.PEImageSet(accessorOf(f)));
    ASSERT_TRUE(m.PESkinSoften(500, false));
    // The second run changes only the image, or only the face.
    if (r.newImage) {
      ASSERT_TRUE(m.PEImageSet(accessorOf(r.image)));
    } else {
      setFace(m, r.box);
    }
    ASSERT_TRUE(m.PESkinSoften(500, false));

    MKXSkinProMgr fresh;
    setFace(fresh, r.box);
    ASSERT_TRUE(fresh.PEImageSet(accessorOf(r.image)));
    ASSERT_TRUE(fresh.PESkinSoften(500, false));
    testing::internal::GetCapturedStdout();
    // With only the face changed, the work image was softened twice.
    if (r.newImage) {
      EXPECT_TRUE(work(m) == work(fresh));
    }
    EXPECT_TRUE(skinMap(m) == skinMap(fresh));
  }
}

// A face box reaching past the int range softens as one that merely reaches
// past the photo: both end beyond it and are clipped alike.
TEST(SkinProManager, ABoxPastTheIntRangeSoftensAsOnePastThePhoto) {
  const synth::Face& f = face();
  const int W = f.rgba.cols, H = f.rgba.rows;
  auto run = [&](cv::Rect box) {
    MKXSkinProMgr m;
    std::vector<uint8_t> out(f.rgba.total() * 4, 0xAB);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m.PERunSkinPro(f.rgba.data, out.data(), W, H, 700, {f.points}, box));
    testing::internal::GetCapturedStdout();
    return out;
  };
  const cv::Rect past(f.box.x, f.box.y, W + 100, H + 100);
  const cv::Rect huge(f.box.x, f.box.y, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(run(huge) == run(past));
}
