// Material files, the still-image path, the helper tools and the shared
// library's linkage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupSDKController.h"
#include "editsdk/sdk/MKXMakeupSDKCtr.h"
#include "editsdk/sdk/MKXMakeupSession.h"
#include "editsdk/sdk/MKXMakeupStaticCtr.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace {

using kalmora::gltest::RGBAImage;
namespace fs = std::filesystem;

// Drives the SDK through its public controllers, then looks into the core, session and parameter
// record behind them to see what was really stored, loaded or drawn. The fixture gives each test a
// fresh controller on the GL context and a temporary folder, where tests write the pictures they
// pass in as paths. Return values, captured log text and held state are checked together, because
// a refused call must leave the earlier state in place. The linkage test at the end reads a
// command's output through a pipe; if the pipe cannot be opened the text is empty, and the
// searches in it fail.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class SDKPaths : public kalmora::gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    sdk = MKXMakeupSDKController::initWithContext(context, std::nullopt);
    ASSERT_NE(sdk, nullptr);
    // The process id keeps test programs running side by side apart. Tests within one process
    // reuse the same path, which is why TearDown removes the whole folder.
    dir = fs::temp_directory_path() / ("sdk_paths_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The controller goes first, since it was built on the context that the base fixture provides.
    sdk.reset();
    fs::remove_all(dir);
    GLTest::TearDown();
  }
  std::string png(const std::string& name, const RGBAImage& image) {
    const std::string path = (dir / name).string();
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(kalmora::gltest::writePNG(image, path));
    return path;
  }
  // Walks from the controller down to the engine's material table on each call and returns a
  // reference, so a test sees the state at that moment. The type and slot must be valid indices,
  // as they go straight into the table.
  QVMakeUpLab::Struct_MaterialUnit& unit(int type, int slot = 0) {
    return sdk->fGetCore()->fGetSession()->mMakeUpAPI->GetRender()->GetMaterials().materials[type][slot];
  }
  // A unit counts as loaded when its texture has a width. A dropped unit has width 0, so this
  // tells kept from dropped but not one picture from another.
  bool loaded(int type, int slot = 0) { return unit(type, slot).texture.getWidth() > 0; }
  // The parameter record behind the public setters, used to check what was stored rather than what
  // a setter answered.
  MKX::MKXMakeupParams& record() { return *sdk->fGetCore()->fGetSession()->mParamsCtr->fGetMakeupParams(); }

  std::shared_ptr<MKXMakeupSDKController> sdk;
  fs::path dir;
};

TEST_F(SDKPaths, MaterialFilesThatGiveNoPictureKeepTheEnginesMaterial) {
  auto params = sdk->mParamsController();
  const std::string blush = png("blush.png", RGBAImage::noise(8, 6, 3));
  ASSERT_TRUE(params->fSetupMaterials_Blush(blush));
  ASSERT_TRUE(loaded(QVMakeUpLab::MATERIAL_FACE_BLUSH));
  // The file is 8 x 6, so a width of 8 ties the texture to this file.
  EXPECT_EQ(unit(QVMakeUpLab::MATERIAL_FACE_BLUSH).texture.getWidth(), 8);

  const std::string corrupt = (dir / "corrupt.png").string();
  // The text starts with the PNG signature, so a look at the first bytes alone would take it for a
  // picture. It has to fail while being decoded.
  std::ofstream(corrupt) << "\x89PNG\r\n\x1a\n not really a picture";
  // Each case must answer false and report its own message: a file that gives no picture and a
  // path that is nil are told apart in the log.
  struct Case {
    const char* what;
    MKXMakeupParamsController::Path path;
    const char* message;
  } bad[] = {{"missing file", (dir / "none.png").string(), "不是图片"},
             {"corrupt file", corrupt, "不是图片"},
             {"nil path", std::nullopt, "参数错误"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    // The capture spans just the one call, so the message found must come from it. Each capture
    // has to be ended by GetCapturedStderr before the next one on the same stream starts.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(params->fSetupMaterials_Blush(c.path));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    EXPECT_TRUE(loaded(QVMakeUpLab::MATERIAL_FACE_BLUSH));
  }
  // An empty string is not nil here: it is a valid request to remove the material and answers
  // true, while std::nullopt above was refused.
  EXPECT_TRUE(params->fSetupMaterials_Blush(std::string()));
  EXPECT_FALSE(loaded(QVMakeUpLab::MATERIAL_FACE_BLUSH)) << "an empty path drops the unit";

  // Lip highlight takes nil as empty: dropped without a report.
  ASSERT_TRUE(params->fSetupMaterials_MouthLipsHL(blush, 1, CGPoint{0, 0}));
  ASSERT_TRUE(loaded(QVMakeUpLab::MATERIAL_MOUTH_LIPS_HIGHLIGHT, 1));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(params->fSetupMaterials_MouthLipsHL(std::nullopt, 1, CGPoint{0, 0}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(loaded(QVMakeUpLab::MATERIAL_MOUTH_LIPS_HIGHLIGHT, 1));

  // Slot and template point reach the engine as given.
  ASSERT_TRUE(params->fSetupMaterials_EyesShadow(blush, 2, CGPoint{10.5, 20.25}));
  EXPECT_TRUE(loaded(QVMakeUpLab::MATERIAL_EYE_SHADOW, 2));
  // 10.5 and 20.25 have exact float values, so the point can be compared for equality after its
  // way from CGPoint into the engine's float point.
  EXPECT_EQ(unit(QVMakeUpLab::MATERIAL_EYE_SHADOW, 2).left_top, cv::Point_<float>(10.5f, 20.25f));
}

// A nil path is a caller's error for the picture materials (reported, the
// engine's material kept) but "no table" for the saturation table.
TEST_F(SDKPaths, ANilPathIsRefusedAndKeepsTheMaterial) {
  auto params = sdk->mParamsController();
  const std::string file = png("material.png", RGBAImage::noise(8, 6, 5));
  using Path = MKXMakeupParamsController::Path;
  // One row for each setter. The lambdas fix the slot to 0 and the point to the origin where a
  // setter needs them, so that the loop can call them all with just a path.
  struct Row {
    const char* what;
    int type;
    std::function<bool(const Path&)> set;
  };
  const CGPoint at{0, 0};
  const Row rows[] = {
      {"face shadow", QVMakeUpLab::MATERIAL_FACE_SHADOW, [&](const Path& p) { return params->fSetupMaterials_FaceShadow(p); }},
      {"lips paint", QVMakeUpLab::MATERIAL_MOUTH_LIPS_PAINT,
       [&](const Path& p) { return params->fSetupMaterials_MouthLipsPaint(p); }},
      {"defect", QVMakeUpLab::MATERIAL_DEFECT_REGION_MASK, [&](const Path& p) { return params->fSetupMaterials_Defect(p); }},
      {"eye line", QVMakeUpLab::MATERIAL_EYE_LINE, [&](const Path& p) { return params->fSetupMaterials_EyesLine(p, 0, at); }},
      {"eye shadow", QVMakeUpLab::MATERIAL_EYE_SHADOW,
       [&](const Path& p) { return params->fSetupMaterials_EyesShadow(p, 0, at); }},
      {"eye lash", QVMakeUpLab::MATERIAL_EYE_LASH, [&](const Path& p) { return params->fSetupMaterials_EyesLash(p, 0, at); }},
      {"pupil", QVMakeUpLab::MATERIAL_EYE_PUP, [&](const Path& p) { return params->fSetupMaterials_EyesPup(p, 0, at); }},
      {"brow", QVMakeUpLab::MATERIAL_BROW_REGION_MASK,
       [&](const Path& p) { return params->fSetupMaterials_BrowColorPaint(p, 0, at); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Loads a real picture first; without it, the final check could not tell a kept material from
    // one that was never there.
    ASSERT_TRUE(r.set(file));
    ASSERT_TRUE(loaded(r.type));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.set(std::nullopt));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("参数错误"), std::string::npos);
    EXPECT_TRUE(loaded(r.type));
  }

  const std::string lut = png("lut.png", RGBAImage::filled(4, 1, 10, 20, 200, 255));
  // The step is fetched once and asked again after each setter call, so its answers follow the
  // table as it is set and then dropped.
  auto* step = sdk->fGetCore()->fGetSession()->mRenderMgr->AutoLuminanceStep();
  ASSERT_TRUE(params->fSetupMaterials_AutoSaturationLut(lut));
  ASSERT_TRUE(step->DrawsSaLut());
  testing::internal::CaptureStderr();
  // The skin manager answers false for "no table", as for an empty path.
  EXPECT_FALSE(params->fSetupMaterials_AutoSaturationLut(std::nullopt));
  // The false above is not an error report: nothing may be logged when the table is dropped by
  // nil.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(step->DrawsSaLut()) << "nil drops the table";
}

TEST_F(SDKPaths, MaterialPixelsArriveStraight) {
  // 128 at alpha 128 as stored premultiplied comes back as 255.
  RGBAImage half = RGBAImage::filled(2, 2, 255, 255, 255, 128);
  const std::string path = png("half.png", half);
  int w = 0, h = 0;
  unsigned char* px = sdk->mParamsController()->fGetRGBA(path, &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(px[0], 255);
  // Only the colour is divided back by alpha; alpha itself stays 128.
  EXPECT_EQ(px[3], 128);
  delete[] px;
  // Both sizes start at 9, so a 0 afterwards shows that the failed call wrote it.
  w = h = 9;
  EXPECT_EQ(sdk->mParamsController()->fGetRGBA(std::string(), &w, &h), nullptr);
  EXPECT_EQ(w, 0);
}

// The saturation table from a file is held in the file's channel order: red
// stays red once on the GPU.
TEST_F(SDKPaths, SaturationTableFromAFileKeepsItsChannels) {
  // Red 10 and blue 200 lie far apart, so swapped channels would read back as 200, 20, 10.
  const std::string path = png("lut.png", RGBAImage::filled(4, 1, 10, 20, 200, 255));
  ASSERT_TRUE(sdk->mParamsController()->fSetupMaterials_AutoSaturationLut(path));
  auto* step = sdk->fGetCore()->fGetSession()->mRenderMgr->AutoLuminanceStep();
  ASSERT_TRUE(step->DrawsSaLut());
  const RGBAImage held = kalmora::gltest::readTexture(step->SaLutTxt()->TextureId(), 4, 1);
  // The bytes are compared as ints so that a failure prints numbers instead of characters.
  EXPECT_EQ(std::vector<int>(held.pixels.begin(), held.pixels.begin() + 4), (std::vector<int>{10, 20, 200, 255}));
}

// Prefetching may change when a file is decoded but not what a caller gets. The test takes plain
// reads as the reference, then covers repeated use, a file rewritten after the prefetch, files
// that cannot be decoded, and dropping what was decoded.
TEST_F(SDKPaths, MaterialsDecodedAheadGiveTheFilesPixelsAndFailuresAsBefore) {
  auto params = sdk->mParamsController();
  const RGBAImage a = RGBAImage::noise(7, 5, 1), b = RGBAImage::noise(7, 5, 2);
  const std::string first = png("first.png", a), second = png("second.png", b);
  const std::string corrupt = (dir / "corrupt.png").string();
  std::ofstream(corrupt) << "\x89PNG\r\n\x1a\n not really a picture";
  const std::string missing = (dir / "none.png").string();
  // Copies the caller-owned buffer into a vector and frees it. A null buffer gives an empty
  // vector, since the length is then forced to 0 whatever w and h say.
  auto pixels = [&](const std::string& path) {
    int w = 0, h = 0;
    unsigned char* px = params->fGetRGBA(path, &w, &h);
    std::vector<unsigned char> out(px, px + (px ? w * h * 4 : 0));
    delete[] px;
    return out;
  };
  // Read before any prefetch, so these pixels come from plain decoding. The size check, 7 * 5 * 4
  // = 140 bytes, makes sure that later comparisons are not between two empty vectors.
  const std::vector<unsigned char> plainA = pixels(first), plainB = pixels(second);
  ASSERT_EQ(plainA.size(), 7u * 5 * 4);

  // The list holds one file twice and two files that give no picture. None of this may disturb the
  // good entries or report the failures too early to be seen below.
  params->fPrefetchMaterials({first, second, first, corrupt, missing});
  EXPECT_EQ(pixels(first), plainA);
  EXPECT_EQ(pixels(first), plainA) << "a file taken twice";
  // Rewritten after the list was made: the new picture, not the one decoded ahead.
  png("second.png", RGBAImage::noise(20, 20, 3));
  int w = 0, h = 0;
  delete[] params->fGetRGBA(second, &w, &h);
  // A width of 20 is the rewritten file; 7 would be the picture decoded ahead.
  EXPECT_EQ(w, 20);
  // A failure met while prefetching must still be reported when the file is used, with the same
  // message as without a prefetch.
  for (const std::string& bad : {corrupt, missing}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(params->fSetupMaterials_Blush(bad));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("不是图片"), std::string::npos) << bad;
  }
  ASSERT_TRUE(params->fSetupMaterials_Blush(first));
  EXPECT_EQ(unit(QVMakeUpLab::MATERIAL_FACE_BLUSH).texture.getWidth(), 7);

  // An empty list drops what was decoded: a file changed in place is read anew.
  params->fPrefetchMaterials({first});
  // Without this call the entry for the first file would still be waiting when the file is
  // overwritten below.
  params->fPrefetchMaterials({});
  // The new picture is also 7 x 5, so its size does not give the change away and only the pixels
  // tell it from the old one.
  const std::string again = png("first.png", b);
  EXPECT_EQ(pixels(again), plainB);
}

// A picture set as a UIImage is held as the bitmap draws it: a half-clear
// pixel keeps its premultiplied colour, an opaque one is unchanged.
TEST_F(SDKPaths, PictureFromAUIImageIsHeldPremultiplied) {
  // Two pixels as premultiplied RGBA: the first has alpha 128 and no colour above it, the second
  // is opaque.
  unsigned char stored[8] = {64, 0, 32, 128, 200, 10, 60, 255};
  auto image = MKXMakeupSDKImage::sGetUIImage(stored, 2, 1, true);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(sdk->fSetupUIImage(image));
  const MKX::MKXRAW* held = record().fGetRGBAInput();
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->fGetWidth(), 2);
  // Straight colour would show in the first pixel: 64 * 255 / 128 is about 127 and 32 * 255 / 128
  // about 64. The opaque pixel is the same in both forms.
  EXPECT_EQ(std::vector<int>(held->fGetRAW(), held->fGetRAW() + 8),
            (std::vector<int>{64, 0, 32, 128, 200, 10, 60, 255}));
}

// Goes through the still path in stages on one controller: no input, input without settings, a
// setting that counts as work but has no face to act on, and a setting that changes the picture.
// Each stage builds on the one before, so their order matters.
TEST_F(SDKPaths, StillImageOfNothingToDoIsTheInputAndOfWorkIsTheEnginesResult) {
  auto still = sdk->mStaticController();
  testing::internal::CaptureStdout();
  EXPECT_EQ(still->fStaticMakeForRAW(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "参数不正确, 没有正确设置输入 fSetupImage 接口是否调用？");

  RGBAImage photo = RGBAImage::noise(40, 30, 5);
  // Full alpha makes premultiplied and straight colour equal, so the way through a UIImage loses
  // nothing and the bytes can be compared exactly.
  for (std::size_t i = 3; i < photo.pixels.size(); i += 4) photo.pixels[i] = 255;
  auto* rgba = new unsigned char[photo.pixels.size()];
  std::copy(photo.pixels.begin(), photo.pixels.end(), rgba);
  ASSERT_TRUE(sdk->fSetupRGBA(rgba, 40, 30));
  testing::internal::CaptureStderr();
  // The refused null picture must not clear the RGBA input set just before; the render below still
  // finds it.
  EXPECT_FALSE(sdk->fSetupUIImage(nullptr)) << "no picture, no input";
  testing::internal::GetCapturedStderr();
  auto same = still->fStaticMakeForRAW();
  ASSERT_NE(same, nullptr);
  int w = 0, h = 0;
  unsigned char* back = MKXMakeupSDKImage::sCreateRGBA(same, &w, &h, false);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 40 * 30 * 4), photo.pixels) << "opaque noise comes back unchanged";
  delete[] back;
  // With no setting to apply, the result comes from the input without an output buffer. The next
  // stage checks the opposite.
  EXPECT_EQ(record().fGetRGBAOutput(), nullptr) << "no buffer is made for nothing to do";

  // A skin-retouch value without a face: buffers are made, no step runs, the
  // picture is still the input.
  sdk->fGetCore()->fGetStaticCtr()->fSetupStaticSkinProValue(30, 0, 0, 40, 30);
  auto untouched = still->fStaticMakeForRAW();
  ASSERT_NE(record().fGetRGBAOutput(), nullptr);
  back = MKXMakeupSDKImage::sCreateRGBA(untouched, &w, &h, false);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 40 * 30 * 4), photo.pixels);
  delete[] back;
  EXPECT_EQ(record().fGetRGBAMiddle(), nullptr) << "the scratch buffer goes at the end";

  // The retouch value from the stage before is still set, so lightness has to take effect beside
  // it.
  sdk->mParamsController()->fSetupParam_Lightness(50);
  auto lit = still->fStaticMakeForRAW();
  back = MKXMakeupSDKImage::sCreateRGBA(lit, &w, &h, false);
  long in = 0, out = 0;
  // Compares the sums of the green bytes. Noise clips at both ends, so single pixels are not a
  // fair test of added lightness.
  for (std::size_t i = 0; i < photo.pixels.size(); i += 4) in += photo.pixels[i + 1], out += back[i + 1];
  EXPECT_GT(out, in);
  delete[] back;

  EXPECT_FALSE(still->fSetup_MoPi_Pro(50, CGRectMake(0, 0, 10, 10)));
}

TEST_F(SDKPaths, StillImageOfAHalfTransparentPhotoIsTheSameEveryTime) {
  // Reading the still image must not change the input it is made from.
  RGBAImage photo = RGBAImage::noise(16, 12, 8);
  // i grows by 4, so i % 7 takes the values 0 to 6 and alpha runs from 60 to 240: 150 for i = 3,
  // 60 for i = 7. No pixel is opaque, so each one would show a repeated premultiplication.
  for (std::size_t i = 3; i < photo.pixels.size(); i += 4) photo.pixels[i] = static_cast<uint8_t>(60 + i % 7 * 30);
  auto* rgba = new unsigned char[photo.pixels.size()];
  std::copy(photo.pixels.begin(), photo.pixels.end(), rgba);
  ASSERT_TRUE(sdk->fSetupRGBA(rgba, 16, 12));
  auto pixelsOf = [](const std::shared_ptr<UIImage>& image) {
    int w = 0, h = 0;
    unsigned char* p = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, true);
    std::vector<uint8_t> v(p, p + static_cast<std::size_t>(w) * h * 4);
    delete[] p;
    return v;
  };
  // The cases run in order on one controller, and the retouch value stays set once given. The case
  // with nothing to do must therefore come first.
  struct Case {
    const char* what;
    std::function<void()> setUp;
  } cases[] = {{"nothing to do", [] {}},
               {"a retouch value without a face",
                [&] { sdk->fGetCore()->fGetStaticCtr()->fSetupStaticSkinProValue(30, 0, 0, 16, 12); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    // A copy and not the pointer, because a render that wrote into the input buffer would change
    // both sides of the comparison.
    const std::vector<uint8_t> held(record().fGetRGBAInput()->fGetRAW(),
                                    record().fGetRGBAInput()->fGetRAW() + photo.pixels.size());
    const std::vector<uint8_t> first = pixelsOf(sdk->mStaticController()->fStaticMakeForRAW());
    ASSERT_EQ(first.size(), photo.pixels.size());
    // This second render is the real test. If reading the image multiplied the input by alpha in
    // place, a value of 200 at alpha 150 would become about 118 the first time and about 69 the
    // next.
    EXPECT_EQ(pixelsOf(sdk->mStaticController()->fStaticMakeForRAW()), first);
    EXPECT_EQ(std::vector<uint8_t>(record().fGetRGBAInput()->fGetRAW(),
                                   record().fGetRGBAInput()->fGetRAW() + photo.pixels.size()),
              held);
  }
}

TEST_F(SDKPaths, StillTextureFormEarlyOutAndRender) {
  auto still = sdk->mStaticController();
  // Odd start values, so that a call that refuses can be seen to leave its outputs alone.
  int id = 3, w = 4, h = 5;
  EXPECT_FALSE(still->fStaticMakeForTextureID(&id, &w, &h));
  EXPECT_EQ(id, 3);
  const RGBAImage photo = RGBAImage::noise(20, 10, 9);
  auto* rgba = new unsigned char[photo.pixels.size()];
  std::copy(photo.pixels.begin(), photo.pixels.end(), rgba);
  sdk->fSetupRGBA(rgba, 20, 10);
  ASSERT_TRUE(still->fStaticMakeForTextureID(&id, &w, &h));
  MKX::MKXMakeupStaticCtr* inner = sdk->fGetCore()->fGetStaticCtr();
  // With nothing to do the caller gets the input's own texture id and not a copy, so writing to
  // that texture would change the input.
  EXPECT_EQ(static_cast<GLuint>(id), inner->fStaticGetInput()->fGetTextureID());
  EXPECT_EQ(w, 20);
  sdk->mParamsController()->fSetupParam_Contrast(30);
  ASSERT_TRUE(still->fStaticMakeForTextureID(&id, &w, &h));
  // One setting is enough to make the answer the output texture, which is separate from the input.
  EXPECT_EQ(static_cast<GLuint>(id), inner->fStaticGetOutput()->fGetTextureID());
}

// The debug overlay alone is work for the still texture form too: the points
// are drawn on a copy and the input stays as it was.
TEST_F(SDKPaths, StillTextureFormDrawsTheDebugOverlayWithNothingElseToDo) {
  auto still = sdk->mStaticController();
  auto* rgba = new unsigned char[32 * 32 * 4];
  // Black and opaque, so a bright pixel in the result can only come from the overlay.
  std::fill(rgba, rgba + 32 * 32 * 4, 0);
  for (int i = 3; i < 32 * 32 * 4; i += 4) rgba[i] = 255;
  sdk->fSetupRGBA(rgba, 32, 32);
  std::vector<CGPoint> face(106, CGPoint{16, 16});
  // 105 is the last index of the 106 points. Giving that point a place of its own shows whether
  // drawing reaches the end of the list; the others all lie on one spot.
  face[105] = CGPoint{8, 26};
  ASSERT_TRUE(sdk->fSetupFacesPoints({face}));
  sdk->fSetupDebugEnable(true);
  sdk->fSetupDebug_FacePointType(1);
  int id = 0, w = 0, h = 0;
  ASSERT_TRUE(still->fStaticMakeForTextureID(&id, &w, &h));
  MKX::MKXMakeupStaticCtr* inner = sdk->fGetCore()->fGetStaticCtr();
  ASSERT_NE(inner->fStaticGetOutput(), nullptr);
  EXPECT_EQ(static_cast<GLuint>(id), inner->fStaticGetOutput()->fGetTextureID());
  EXPECT_EQ(w, 32);
  // A ring of radius 3 round (16, 16): (19, 16) is on it, the input is black there.
  const RGBAImage drawn = kalmora::gltest::readTexture(static_cast<GLuint>(id), 32, 32);
  EXPECT_GT(int(drawn.at(19, 16)[1]), 200);
  // The same radius of 3 round (8, 26) puts x = 8 + 3 = 11 on the ring.
  EXPECT_GT(int(drawn.at(11, 26)[1]), 200) << "the last point is drawn too";
  // Reads the input at a pixel that the overlay lit in the output; it must still be black.
  const RGBAImage input = kalmora::gltest::readTexture(inner->fStaticGetInput()->fGetTextureID(), 32, 32);
  EXPECT_EQ(int(input.at(19, 16)[1]), 0);
}

TEST_F(SDKPaths, StillTextureFormWithoutAUsableInputMakesNothing) {
  auto still = sdk->mStaticController();
  MKX::MKXMakeupStaticCtr* inner = sdk->fGetCore()->fGetStaticCtr();
  GLuint mine = kalmora::gltest::createTexture(RGBAImage::noise(10, 10, 4));
  // Each case spoils one of the three values and leaves the other two usable, so each check is
  // tested by itself.
  struct Case {
    const char* what;
    int id, width, height;
  } cases[] = {{"no texture id", 0, 10, 10}, {"no width", static_cast<int>(mine), 0, 10},
               {"negative height", static_cast<int>(mine), 10, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setting the texture answers true even for these values; the refusal comes when the still
    // image is made.
    ASSERT_TRUE(inner->fStaticSetupTexture(c.id, c.width, c.height, false));
    int id = 3, w = 4, h = 5;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(still->fStaticMakeForTextureID(&id, &w, &h));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "static参数不正确, 没有正确设置输入 fStaticSetupTexture 接口是否调用？");
    EXPECT_EQ(id, 3);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 5);
  }
  // The texture was passed with false as the last argument, so it stays the test's own and must
  // outlive the inputs that replaced it.
  EXPECT_TRUE(glIsTexture(mine));

  // An RGBA input wider than GL takes: no texture of it, but the pixel form still works.
  sdk->fClearAllTextures();
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  // One row, one pixel wider than the limit: with a limit of 16384 that is 16385 * 4 = 65540
  // bytes. The cast comes before the multiplication by 4, and the trailing () sets the bytes to
  // zero.
  auto* wide = new unsigned char[static_cast<std::size_t>(most + 1) * 4]();
  ASSERT_TRUE(sdk->fSetupRGBA(wide, most + 1, 1));
  int id = 3, w = 4, h = 5;
  // The capture starts after fSetupRGBA, so finding the creation message in it shows that the
  // texture is made when it is asked for and not when the pixels are set.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(still->fStaticMakeForTextureID(&id, &w, &h));
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("创建失败"), std::string::npos);
  // The failed creation leaves no input texture, so the ordinary refusal follows it in the same
  // output.
  EXPECT_NE(said.find("static参数不正确"), std::string::npos);
  EXPECT_EQ(id, 3);
  // The limit belongs to GL textures, and the pixels set above are still there for this form.
  EXPECT_NE(still->fStaticMakeForRAW(), nullptr);
}

TEST_F(SDKPaths, StillSkinValueOutOfRangeAndCopiesWithoutInputChangeNothing) {
  MKX::MKXMakeupStaticCtr* inner = sdk->fGetCore()->fGetStaticCtr();
  ASSERT_TRUE(inner->fSetupStaticSkinValue(100));
  // Values on both sides of the range and NaN. NaN compares false with both limits, so a check
  // written as below 0 or above 100 would let it through.
  for (float bad : {-1.f, 100.5f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(inner->fSetupStaticSkinValue(bad));
    EXPECT_EQ(record().mSkinEntity->mSkinStrength, 100);
  }
  // Caller errors that must not touch anything: no texture, or no input to copy into.
  MKX::MKXTexture other(kalmora::gltest::createTexture(RGBAImage::noise(4, 4, 1)), 4, 4, true);
  inner->fStaticOutputCopyToInput(nullptr);
  inner->fStaticOutputCopyToInput(&other);
  // Neither call may create an input as a side effect.
  EXPECT_EQ(inner->fStaticGetInput(), nullptr);
}

TEST_F(SDKPaths, HelperToolsWithoutAPictureOrAFullFace) {
  auto helper = sdk->mHelperController();
  // -1 is no possible size, so finding it again below shows that the refused call did not write
  // it.
  long w = -1, h = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(helper->fMakeSkinPro(nullptr, 50, {}, CGRectMake(0, 0, 8, 8), &w, &h), nullptr);
  EXPECT_EQ(helper->fAutoCleanAcne(nullptr, 8, 8, {}, 10, 0.5, 0.3, 0.4), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(w, -1);

  // A face of ten points is no face for the retouch: the picture comes back as it was.
  RGBAImage photo = RGBAImage::noise(32, 24, 6);
  for (std::size_t i = 3; i < photo.pixels.size(); i += 4) photo.pixels[i] = 255;
  std::vector<unsigned char> bytes(photo.pixels.begin(), photo.pixels.end());
  auto image = MKXMakeupSDKImage::sGetUIImage(bytes.data(), 32, 24, true);
  std::vector<CGPoint> tenPoints(10, CGPoint{16, 12});
  unsigned char* soft = helper->fMakeSkinPro(image, 80, tenPoints, CGRectMake(0, 0, 32, 24), &w, &h);
  ASSERT_NE(soft, nullptr);
  EXPECT_EQ(w, 32);
  // Too few points means that the retouch is left out, not that the call fails: the caller gets a
  // buffer with the same pixels and has to free it.
  EXPECT_EQ(std::vector<uint8_t>(soft, soft + photo.pixels.size()), photo.pixels);
  delete[] soft;
  testing::internal::CaptureStdout();
  unsigned char* clean = helper->fAutoCleanAcne(image, 32, 24, tenPoints, 10, 0.5, 0.3, 0.4);
  // Failure is told by the text on stdout while the pointer still holds the unchanged picture. A
  // caller that tests only for null will not notice it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fAutoCleanAcne 失败");
  ASSERT_NE(clean, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(clean, clean + photo.pixels.size()), photo.pixels);
  delete[] clean;
}

TEST_F(SDKPaths, HelperToolsHandBackThePictureWhenTheRetouchDoesNothing) {
  RGBAImage photo = RGBAImage::noise(64, 48, 11);
  for (std::size_t i = 3; i < photo.pixels.size(); i += 4) photo.pixels[i] = 255;
  unsigned char* copy = new unsigned char[photo.pixels.size()];
  std::copy(photo.pixels.begin(), photo.pixels.end(), copy);
  auto image = MKXMakeupSDKImage::sGetUIImage(copy, 64, 48, true);
  // The image is used after its source bytes are freed, so sGetUIImage must have made its own
  // copy.
  delete[] copy;
  long w = 0, h = 0;
  // Strength 0 and no points give the retouch nothing to do, yet a full buffer and its width are
  // still expected.
  unsigned char* soft = sdk->mHelperController()->fMakeSkinPro(image, 0, {}, CGRectMake(0, 0, 64, 48), &w, &h);
  ASSERT_NE(soft, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(std::vector<uint8_t>(soft, soft + photo.pixels.size()), photo.pixels);
  delete[] soft;

  testing::internal::CaptureStdout();
  // The size passed is 1 x 1 on purpose. The comparison below reads 64 * 48 * 4 = 12288 bytes,
  // which is in bounds only if the buffer follows the image and not these arguments.
  unsigned char* clean = sdk->mHelperController()->fAutoCleanAcne(image, 1, 1, {}, 10, 0.5, 0.3, 0.4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fAutoCleanAcne 失败");
  ASSERT_NE(clean, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(clean, clean + photo.pixels.size()), photo.pixels)
      << "works on the image's own 64 x 48 and hands back the picture";
  delete[] clean;
}

TEST_F(SDKPaths, HelperSoftenWithFaceRectanglesOffAnyPhoto) {
  // Rectangles that are no numbers or end past int overflowed the face box's
  // edges; the soften runs with the box clipped as any box off the photo.
  RGBAImage photo = RGBAImage::noise(64, 48, 12);
  for (std::size_t i = 3; i < photo.pixels.size(); i += 4) photo.pixels[i] = 255;
  std::vector<unsigned char> bytes(photo.pixels.begin(), photo.pixels.end());
  auto image = MKXMakeupSDKImage::sGetUIImage(bytes.data(), 64, 48, true);
  std::vector<CGPoint> face;
  // A full set of 106 points in rows of ten, 4 pixels apart across and 3 down. The last one, i =
  // 105, lies at (32, 38), so they are all inside the 64 x 48 photo and only the rectangle is out
  // of order.
  for (int i = 0; i < 106; ++i) face.push_back(CGPoint{12 + i % 10 * 4.0, 8 + i / 10 * 3.0});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // No number at all, values far past int, a corner that fits int while 2147483000 + 2000 =
  // 2147485000 does not, and negative sizes that put the far edge at -45.
  const CGRect rects[] = {CGRectMake(nan, nan, nan, nan), CGRectMake(1e12, -1e12, 1e12, 1e12),
                          CGRectMake(2147483000, 2147483000, 2000, 2000), CGRectMake(-5, -5, -40, -40)};
  for (const CGRect& r : rects) {
    long w = 0, h = 0;
    testing::internal::CaptureStdout();
    unsigned char* soft = sdk->mHelperController()->fMakeSkinPro(image, 80, face, r, &w, &h);
    testing::internal::GetCapturedStdout();
    // The softened pixels are not compared; the test asks only that each rectangle gives a picture
    // of the right width.
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(w, 64);
    delete[] soft;
  }
}

TEST_F(SDKPaths, SharedLibraryLinksThePlatformLibrariesAndSeesTheCallersContext) {
  const std::string lib = std::string(KALMORA_BUILD_DIR) + "/editsdk/libKVREditSDK.so";
  // The dynamic section lists the shared libraries needed at load time. If readelf cannot run, the
  // text is empty and the searches below fail instead of passing unnoticed.
  const std::string needed = run("readelf -d '" + lib + "'");
  // readelf prints each name in square brackets, so searching with them matches the whole name and
  // not part of a longer one.
  for (const char* platform : {"[libplatform_gl.so]", "[libplatform_graphics.so]", "[libplatform_foundation.so]"})
    EXPECT_NE(needed.find(platform), std::string::npos) << platform;

  // The context this program makes current is the one the library's
  // fCheckContext finds: it answers YES without changing anything...
  auto session = sdk->mSession();
  EAGLContext::setCurrentContext(context);
  EXPECT_TRUE(session->fCheckContext());
  // The same object and not just an equal one: the current context has to be one shared state for
  // the library and this program.
  EXPECT_EQ(EAGLContext::currentContext(), context);
  // ...and the context it makes current is the one this program sees.
  auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  // Makes a foreign context current, so that fCheckContext has something to switch back from.
  EAGLContext::setCurrentContext(other);
  EXPECT_TRUE(session->fCheckContext());
  EXPECT_EQ(EAGLContext::currentContext(), context);
  // A render made with the library's context leaves GL state this program can
  // read in that same context.
  GLuint mine = kalmora::gltest::createTexture(RGBAImage::noise(8, 8, 2));
  sdk->fSetupTextureID(static_cast<int>(mine), 8, 8, false);
  sdk->mParamsController()->fSetupParam_Lightness(20);
  int id = 0, w = 0, h = 0;
  // Switched away again before the render, which has to make its own context current without a
  // call to fCheckContext from here.
  EAGLContext::setCurrentContext(other);
  ASSERT_TRUE(sdk->mRealTimerController()->fRealTimerMakeForTextureID(&id, &w, &h));
  EXPECT_EQ(EAGLContext::currentContext(), context);
  // glIsTexture answers for the context current now, so it confirms that the rendered texture
  // exists in the one this program sees.
  EXPECT_TRUE(glIsTexture(static_cast<GLuint>(id)));
}

}  // namespace
