// The render road off its happy path: values no slider gives, callbacks that
// change the controller under it, read-backs that cannot be made and an edit
// that follows a disposed one.
#include "app/render/KVRRender.h"
#include "app/render/tests/RenderTestSupport.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ::testing::Each;
using ::testing::ElementsAre;

// An edit under way: photo uploaded, face set, the library a recording double.
class RenderFailurePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    render = std::make_shared<KVRRender>();
    render->initContext(nullptr);
    ASSERT_TRUE(render->setInputImage(rendertest::greyPhoto(6, 4), [this] { ++frames; }));
    ASSERT_TRUE(render->setupFacesWithRect(CGRectZero, CGSizeMake(6, 4), std::vector<double>(212, 0.5)));
    sdk = library.last;
    ASSERT_TRUE(sdk);
  }
  void TearDown() override { render.reset(); }

  rendertest::RecordingLibrary library;
  std::shared_ptr<KVRRender> render;
  std::shared_ptr<rendertest::RecordingMakeupSDK> sdk;
  int frames = 0;
};

// The library refuses NaN and anything past 0..100 and keeps its previous
// value, so the photo would no longer show what the parameters say; a
// thinning far past 100 must not wrap round to "off" either.
TEST_F(RenderFailurePaths, ValuesNoSliderGivesReachTheLibraryInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  enum Setter { kWhite, kSmooth, kThin };
  struct Case {
    Setter setter;
    float value;
    const char* expected;
  } cases[] = {
      {kWhite, nan, "fSetupParam_Lightness 1"},   {kWhite, -inf, "fSetupParam_Lightness 1"},
      {kWhite, inf, "fSetupParam_Lightness 100"}, {kSmooth, nan, "fSetupParam_SkinStrength 5"},
      {kSmooth, -inf, "fSetupParam_SkinStrength 5"}, {kSmooth, inf, "fSetupParam_SkinStrength 100"},
      {kThin, 1e10f, "fSetupParam_VFace 30"},     {kThin, 3e9f, "fSetupParam_VFace 30"},
      {kThin, inf, "fSetupParam_VFace 30"},       {kThin, -1e10f, "fSetupParam_VFace 0"},
      {kThin, -inf, "fSetupParam_VFace 0"},       {kThin, nan, "fSetupParam_VFace 0"},
      {kThin, -0.5f, "fSetupParam_VFace 0"},      {kThin, 100.5f, "fSetupParam_VFace 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " from " + std::to_string(c.value));
    sdk->calls.clear();
    const int before = frames;
    switch (c.setter) {
      case kWhite: render->whiteFace(c.value, false); break;
      case kSmooth: render->moPiFace(c.value, false); break;
      case kThin: render->thinFace(c.value, false); break;
    }
    const std::string prefix = std::string(c.expected).substr(0, std::string(c.expected).rfind(' '));
    EXPECT_THAT(sdk->matching(prefix), ElementsAre(c.expected));
    EXPECT_EQ(frames, before + 1);
    // Each case starts from the slider's own range again.
    render->whiteFace(50, false);
    render->moPiFace(50, false);
    render->thinFace(50, false);
  }
}

// A suit number the bridge has no recipe for renders the reset alone: no
// material beyond the defect mask, and the screen still hears of the frame.
TEST_F(RenderFailurePaths, UnknownSuitNumbersOnlyReset) {
  for (int32_t index : {5, -1, 1000}) {
    SCOPED_TRACE(index);
    render->makeupSuits(1, 75, false);
    sdk->calls.clear();
    const int before = frames;
    render->makeupSuits(index, 75, false);
    EXPECT_EQ(frames, before + 1);
    for (const std::string& c : sdk->matching("fSetupMaterials_"))
      EXPECT_EQ(c, "fSetupMaterials_Defect defect_remove_mask.png");
    EXPECT_THAT(sdk->matching("fSetupParam_BigEye"), ElementsAre("fSetupParam_BigEye 0"));
    EXPECT_THAT(sdk->matching("fSetupParam_Blush"), Each("fSetupParam_Blush 0 0 (0,0,0,0) 0"));
  }
}

// The edit screen's callback may replace itself or end the edit while the
// controller is still inside the render that called it.
TEST_F(RenderFailurePaths, ACallbackMayReplaceItselfOrEndTheEdit) {
  int replaced = 0;
  render->setTextureFrameAvailable([this, &replaced] {
    ++frames;
    render->setTextureFrameAvailable([&replaced] { ++replaced; });
  });
  render->whiteFace(20, false);
  render->whiteFace(30, false);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(replaced, 1);

  render->setTextureFrameAvailable([this] {
    ++frames;
    render->disposeSDK();
  });
  render->whiteFace(40, false);
  EXPECT_EQ(frames, 2);
  EXPECT_FALSE(render->pMakeupManager());
  EXPECT_EQ(render->srcTexture()->tid(), 0u);
  render->whiteFace(50, false);
  EXPECT_EQ(frames, 2);
}

// A read-back whose buffer cannot be had gives nothing, and the next good
// one gives the photo again.
TEST_F(RenderFailurePaths, ReadBacksThatCannotBeMadeGiveNothing) {
  ASSERT_TRUE(render->latestImage());
  const auto photo = render->srcTexture();
  const std::shared_ptr<IDPhotoTexture> bad[] = {
      IDPhotoTexture::initWithTid(photo->tid(), 100000, 100000),
      IDPhotoTexture::initWithTid(photo->tid(), std::numeric_limits<int32_t>::max(), 2),
      IDPhotoTexture::initWithTid(photo->tid(), -6, 4),
      IDPhotoTexture::initWithTid(photo->tid(), 6, 0),
      nullptr,
  };
  for (const auto& t : bad) {
    SCOPED_TRACE(t ? std::to_string(t->width()) + " x " + std::to_string(t->height()) : "no texture");
    render->setSrcTexture(t);
    EXPECT_FALSE(render->latestImage());
  }
  render->setSrcTexture(photo);
  auto image = render->latestImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().width, 6);
  EXPECT_EQ(image->size().height, 4);
}

// Between two edits nothing renders and nothing is refused loudly; the next
// edit's first render replaces the texture name the old library freed.
// GL keeps a texture name without storage for a photo past its limit; the
// edit would go on over a black picture. The upload must fail instead.
TEST_F(RenderFailurePaths, APhotoWiderThanGLHoldsIsRefusedWithoutARender) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  const size_t callsBefore = sdk->calls.size();
  while (glGetError() != GL_NO_ERROR) {
  }
  testing::internal::CaptureStderr();
  const bool accepted = render->setInputImage(rendertest::greyPhoto(most + 1, 1), [this] { ++frames; });
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(sdk->calls.size(), callsBefore) << "nothing reached the library";
  EXPECT_EQ(frames, 0);
}

TEST_F(RenderFailurePaths, AfterDisposeNothingRendersUntilTheNextPhoto) {
  sdk->answer = 11;
  render->whiteFace(60, false);
  ASSERT_EQ(render->latestTid(), 11u);
  render->disposeSDK();
  EXPECT_EQ(render->latestTid(), 11u);
  EXPECT_FALSE(render->setupFacesWithRect(CGRectZero, CGSizeMake(6, 4), std::vector<double>(212, 0.5)));
  EXPECT_EQ(render->makeNextFrame(), 0u);
  render->makeupSuits(2, 75, false);
  render->clearSuits();
  render->disposeSDK();
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(library.made, 1);

  int second = 0;
  ASSERT_TRUE(render->setInputImage(rendertest::greyPhoto(3, 5), [&second] { ++second; }));
  EXPECT_EQ(library.made, 2);
  EXPECT_EQ(render->latestTid(), 7u);
  EXPECT_NE(render->srcTexture()->tid(), 0u);
  EXPECT_EQ(render->srcTexture()->width(), 3);
  EXPECT_EQ(render->srcTexture()->height(), 5);
  // Faces come later; until then the new edit renders with the defaults.
  EXPECT_FALSE(render->pRenderParams());
  render->whiteFace(60, false);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(frames, 1);
  EXPECT_THAT(library.last->matching("fSetupParam_Lightness"),
              ElementsAre("fSetupParam_Lightness 1", "fSetupParam_Lightness 1"));
}

// A main bundle like the build's whose material folder lacks some files (or
// is missing altogether).
class PartialBundle {
 public:
  PartialBundle(const std::set<std::string>& dropped, bool withFolder) {
    const fs::path build = fs::path(KALMORA_BUILD_DIR) / "resources";
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& e : fs::directory_iterator(build))
      if (e.path().filename() != "Materrial.bundle") fs::create_symlink(e.path(), root_ / e.path().filename());
    if (withFolder) {
      fs::create_directories(root_ / "Materrial.bundle");
      for (const auto& e : fs::directory_iterator(build / "Materrial.bundle"))
        if (!dropped.count(e.path().filename().string()))
          fs::create_symlink(e.path(), root_ / "Materrial.bundle" / e.path().filename());
    }
    NSBundle::setMainBundlePathForTests(root_.string());
  }
  ~PartialBundle() {
    rendertest::useBuildBundle();
    fs::remove_all(root_);
  }

 private:
  fs::path root_ = fs::temp_directory_path() / ("kalmora_partial_materials_" + std::to_string(getpid()));
};

// Every call of an edit that picks suit 1 at 75, from the library's creation on.
std::vector<std::string> suitOneEdit(rendertest::RecordingLibrary& library) {
  auto render = std::make_shared<KVRRender>();
  render->initContext(nullptr);
  EXPECT_TRUE(render->setInputImage(rendertest::greyPhoto(6, 4), nullptr));
  EXPECT_TRUE(render->setupFacesWithRect(CGRectZero, CGSizeMake(6, 4), std::vector<double>(212, 0.5)));
  render->makeupSuits(1, 75, false);
  render->disposeSDK();
  return library.last->calls;
}

bool mentions(const std::string& call, const std::set<std::string>& files) {
  for (const auto& f : files)
    if (call.find(f) != std::string::npos) return true;
  return false;
}

// A material the bundle lacks is not loaded (the library would assert on a
// path that is not there), the eye pairs load both sides or neither, and the
// strengths, blend types and colours go out as with every file present.
TEST(RenderMissingMaterials, AbsentFilesAreSkippedAndTheRestOfTheSuitStays) {
  rendertest::RecordingLibrary library;
  std::vector<std::string> full;
  {
    PartialBundle bundle({}, true);
    full = suitOneEdit(library);
  }
  auto only = [](const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  };
  ASSERT_EQ(only(full, "fSetupMaterials_EyesLine").size(), 2u);
  ASSERT_EQ(only(full, "fSetupMaterials_MouthLipsHL").size(), 2u);

  struct Case {
    const char* name;
    std::set<std::string> dropped;
    bool withFolder;
    std::set<std::string> alsoUnloaded;  // files present but not loaded because their pair is missing
  } cases[] = {
      {"left eye line", {"line_deer_l.pnga"}, true, {"line_deer_r.pnga"}},
      {"right eye shadow", {"yanying_07_r.pnga"}, true, {"yanying_07_l.pnga"}},
      {"upper lip highlight", {"lip_hl_f_wm_2_up.png"}, true, {}},
      {"defect mask and tooth table", {"defect_remove_mask.png", "tooth_test.pnga"}, true, {}},
      {"blush and contour", {"blush_mask_tuoyuan.pnga", "shadow_b.pnga"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartialBundle bundle(c.dropped, c.withFolder);
    const std::vector<std::string> got = suitOneEdit(library);
    std::set<std::string> unloaded = c.dropped;
    unloaded.insert(c.alsoUnloaded.begin(), c.alsoUnloaded.end());
    std::vector<std::string> materials;
    for (const auto& m : only(full, "fSetupMaterials_"))
      if (!mentions(m, unloaded)) materials.push_back(m);
    EXPECT_EQ(only(got, "fSetupMaterials_"), materials);
    for (const auto& call : got) EXPECT_FALSE(mentions(call, c.dropped)) << call;
    EXPECT_EQ(only(got, "fSetupParam_"), only(full, "fSetupParam_"));
  }

  // No material folder at all: nothing is loaded or decoded ahead, and the
  // suit still renders with the catalogue's strengths and colours.
  PartialBundle none({}, false);
  const std::vector<std::string> got = suitOneEdit(library);
  EXPECT_TRUE(only(got, "fSetupMaterials_").empty());
  for (const auto& call : only(got, "fPrefetchMaterials")) EXPECT_EQ(call, "fPrefetchMaterials");
  EXPECT_EQ(only(got, "fSetupParam_"), only(full, "fSetupParam_"));
  EXPECT_EQ(only(got, "fRealTimerMakeForTextureID").size(), only(full, "fRealTimerMakeForTextureID").size());
}

}  // namespace
