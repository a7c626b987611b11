/*
 * Exercises KVRRender from context creation through photo input, edits, read-back and disposal.
 * Most tests run on a fixture whose recording library logs makeup calls as text and answers with a
 * texture id the test can choose; they compare that log with the texture the renderer stores and
 * the number of times its frame callback fires. Order matters in a session: a context comes first,
 * then a photo, then faces, then edits, and after disposal edits do nothing until the next photo.
 * The read-back test leaves the recording library out and looks at pixels instead.
 */
#include "app/render/KVRRender.h"
#include "app/render/tests/RenderTestSupport.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/gl/testing/GLTestHarness.h"

namespace {

namespace gt = kalmora::gltest;
using ::testing::ElementsAre;

// A photo whose top row is red and whose other rows are blue.
std::shared_ptr<UIImage> redTopPhoto(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // Marking a single edge row makes a vertical flip visible; a plain or symmetric picture would
  // pass the read-back test upside down.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are packed without padding, four bytes to a pixel, so in an 8-wide photo the pixel at
      // x 3, y 1 starts at byte (8 + 3) * 4 = 44.
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = y == 0 ? 255 : 0, p[1] = 0, p[2] = y == 0 ? 0 : 255, p[3] = 255;
    }
  return UIImage::imageWithCGImage(CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                                                 CGDataProviderCreateWithData(px.data(), px.size())));
}

// Draws the image into a bitmap context laid over out, so the drawing itself fills the returned
// bytes. They use the same row and channel layout as redTopPhoto, so a test can index both alike.
std::vector<uint8_t> pixels(const std::shared_ptr<UIImage>& image) {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> out(CGImageGetWidth(image->CGImage()) * CGImageGetHeight(image->CGImage()) * 4);
  CGContextRef c = CGBitmapContextCreate(out.data(), CGImageGetWidth(image->CGImage()),
                                         CGImageGetHeight(image->CGImage()), 8, CGImageGetWidth(image->CGImage()) * 4,
                                         CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  // The target rectangle equals the image size, so pixels map one to one and no scaling blends the
  // red row into the blue.
  CGContextDrawImage(c, CGRectMake(0, 0, CGImageGetWidth(image->CGImage()), CGImageGetHeight(image->CGImage())),
                     image->CGImage());
  (void)w, (void)h;
  return out;
}

// The numbers are 106 x and y pairs given as fractions of the image size, so 0.5 puts each point
// in the middle, (4, 3) on an 8 by 6 photo.
std::vector<double> face212() { return std::vector<double>(212, 0.5); }

// TearDown drops the fixture's renderer while the recording library is still alive, and library is
// declared first so that it also outlasts the other members. Callbacks capture this to count in
// frames.
class RenderController : public ::testing::Test {
 protected:
  void SetUp() override {
    render = std::make_shared<KVRRender>();
    render->initContext(nullptr);
  }
  void TearDown() override { render.reset(); }

  rendertest::RecordingLibrary library;
  std::shared_ptr<KVRRender> render;
  int frames = 0;
};

TEST(RenderInstance, IsOneObjectWithOneContextEvenWhenFirstAskedFromManyThreads) {
  std::vector<std::shared_ptr<KVRRender>> got(4);
  std::vector<std::thread> threads;
  // Each thread writes its own slot of a vector that is already full size, so no lock is needed; i
  // is captured by value because the loop goes on changing it.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&got, i] { got[size_t(i)] = KVRRender::getRenderInstance(); });
  for (auto& t : threads) t.join();
  for (auto& g : got) EXPECT_EQ(g, got[0]);
  auto again = KVRRender::getRenderInstance();
  EXPECT_EQ(again, got[0]);
  ASSERT_TRUE(again->context());
  EXPECT_EQ(again->context()->API(), kEAGLRenderingAPIOpenGLES2);
  const auto context = again->context();
  // A second initContext must not replace the context, since textures made under the first one
  // would be lost to the renderer.
  again->initContext(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2));
  EXPECT_EQ(again->context(), context);
}

TEST(RenderContext, FollowsTheShareGroupItIsGiven) {
  auto given = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  KVRRender r;
  r.initContext(given);
  ASSERT_TRUE(r.context());
  // The renderer makes a context of its own but in the given share group, which is what lets
  // textures be used from both.
  EXPECT_NE(r.context(), given);
  EXPECT_EQ(r.context()->sharegroup(), given->sharegroup());
}

TEST_F(RenderController, SettersBeforeAPhotoDoNothing) {
  // The callback is set first so that a stray render by one of the setters would show up in
  // frames.
  render->setTextureFrameAvailable([this] { ++frames; });
  EXPECT_FALSE(render->setupFacesWithRect(CGRectZero, CGSizeMake(10, 10), face212()));
  render->whiteFace(50, false);
  render->moPiFace(50, false);
  render->thinFace(50, false);
  render->makeupSuits(1, 75, false);
  render->clearSuits();
  EXPECT_EQ(render->makeNextFrame(), 0u);
  EXPECT_EQ(frames, 0);
  // The setters must not even create the library; that waits for a photo.
  EXPECT_EQ(library.made, 0);
  EXPECT_EQ(render->latestTid(), 0u);
  EXPECT_FALSE(render->latestImage());
}

TEST_F(RenderController, AnEditRendersOnEveryChangeAndTellsTheScreen) {
  ASSERT_TRUE(render->setInputImage(redTopPhoto(8, 6), [this] { ++frames; }));
  auto sdk = library.last;
  ASSERT_TRUE(sdk);
  // The first render runs before any face, with the defaults, and tells nobody.
  EXPECT_EQ(render->latestTid(), 7u);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(sdk->matching("fSetupTextureID").size(), 1u);
  EXPECT_EQ(sdk->matching("fSetupTextureID")[0], "fSetupTextureID " + std::to_string(render->srcTexture()->tid()) + " 8 6 NO");
  EXPECT_THAT(sdk->matching("fSetupParam_Lightness"), ElementsAre("fSetupParam_Lightness 1"));
  EXPECT_TRUE(render->setupFacesWithRect(CGRectZero, CGSizeMake(8, 6), face212()));
  ASSERT_TRUE(render->pRenderParams());
  // Emptying the log leaves the first render out of the counts below.
  sdk->calls.clear();
  render->whiteFace(60, false);
  render->moPiFace(60, false);
  render->thinFace(40, false);
  render->makeupSuits(1, 75, false);
  EXPECT_EQ(frames, 4);
  EXPECT_THAT(sdk->matching("fRealTimerMakeForTextureID").size(), 4u);
  // Each render sends the full set of strengths and not just the changed one, so the 60 set first
  // shows up in the three later edits too.
  EXPECT_THAT(sdk->matching("fSetupParam_Lightness"), ::testing::Each("fSetupParam_Lightness 60"));
  EXPECT_EQ(render->pRenderParams()->suitsIndex(), 1);
  EXPECT_EQ(render->pRenderParams()->suitsValue(), 75);
  // Clearing the suit is an edit like the others: it resets the index and renders once, taking
  // frames from 4 to 5.
  render->clearSuits();
  EXPECT_EQ(render->pRenderParams()->suitsIndex(), 0);
  EXPECT_EQ(frames, 5);
  // A render that gives nothing keeps the last texture and the screen as it is.
  sdk->answer = 0;
  render->whiteFace(61, false);
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(render->latestTid(), 7u);
  // makeNextFrame renders without storing or telling.
  sdk->answer = 9;
  EXPECT_EQ(render->makeNextFrame(), 9u);
  EXPECT_EQ(render->latestTid(), 7u);
  EXPECT_EQ(frames, 5);
}

TEST_F(RenderController, DisposeTwiceFreesOnceAndTheNextEditStartsAfresh) {
  ASSERT_TRUE(render->setInputImage(redTopPhoto(4, 4), [this] { ++frames; }));
  auto first = library.last;
  const GLuint photo = render->srcTexture()->tid();
  ASSERT_NE(photo, 0u);
  render->disposeSDK();
  // One disposal clears the library's textures twice, and the exact match keeps that count fixed.
  EXPECT_THAT(first->matching("fClearAllTextures"), ElementsAre("fClearAllTextures", "fClearAllTextures"));
  EXPECT_FALSE(render->pMakeupManager());
  EXPECT_FALSE(render->pRenderParams());
  EXPECT_FALSE(render->pMultiImageMerge());
  EXPECT_EQ(render->srcTexture()->tid(), 0u);
  EXPECT_FALSE(glIsTexture(photo));
  {
    // The counter lives for this block alone, so it measures the second disposal and nothing else.
    gt::GLCallCounter calls;
    render->disposeSDK();
    EXPECT_EQ(calls.calls(), 0u);
  }
  EXPECT_EQ(first->calls.back(), "fClearAllTextures");
  render->whiteFace(10, false);
  EXPECT_EQ(frames, 0);

  // A separate counter shows which callback fires: the new photo's must replace the old one, so
  // frames stays at 0.
  int second = 0;
  ASSERT_TRUE(render->setInputImage(redTopPhoto(5, 3), [&] { ++second; }));
  EXPECT_EQ(library.made, 2);
  EXPECT_NE(library.last, first);
  EXPECT_EQ(render->srcTexture()->width(), 5);
  ASSERT_TRUE(render->setupFacesWithRect(CGRectZero, CGSizeMake(5, 3), face212()));
  render->whiteFace(10, false);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(frames, 0);
}

// The edit screen disposes before each photo; a caller that does not must
// not leave the earlier photo's texture behind.
TEST_F(RenderController, ASecondPhotoWithoutDisposalFreesTheFirstOnesTexture) {
  ASSERT_TRUE(render->setInputImage(redTopPhoto(4, 4), [this] { ++frames; }));
  const GLuint first = render->srcTexture()->tid();
  ASSERT_TRUE(glIsTexture(first));
  ASSERT_TRUE(render->setInputImage(redTopPhoto(5, 3), [this] { ++frames; }));
  const GLuint second = render->srcTexture()->tid();
  // Both checks can hold only if the two names differ, so the new texture must not end up under
  // the name of the freed one.
  EXPECT_FALSE(glIsTexture(first));
  EXPECT_TRUE(glIsTexture(second));
  // Without a disposal in between, the second photo goes to the library object that already
  // exists.
  EXPECT_EQ(library.made, 1);
  EXPECT_EQ(library.last->matching("fSetupTextureID").back(), "fSetupTextureID " + std::to_string(second) + " 5 3 NO");

  // No new texture: the library's input stays alive and is still freed on disposal.
  library.last->calls.clear();
  EXPECT_FALSE(render->setInputImage(nullptr, [this] { ++frames; }));
  EXPECT_TRUE(glIsTexture(second));
  EXPECT_EQ(render->srcTexture()->tid(), second);
  EXPECT_TRUE(library.last->calls.empty());
  render->disposeSDK();
  EXPECT_FALSE(glIsTexture(second));
}

TEST_F(RenderController, APhotoThatGivesNoTextureRendersNothing) {
  EXPECT_FALSE(render->setInputImage(nullptr, [this] { ++frames; }));
  // The library is created even though the photo fails, so its empty log can be checked.
  ASSERT_TRUE(library.last);
  EXPECT_TRUE(library.last->matching("fRealTimerMakeForTextureID").empty());
  EXPECT_TRUE(library.last->matching("fSetupTextureID").empty());
  EXPECT_EQ(render->latestTid(), 0u);
}

// With the library's stand-in answering the input texture, the read-back is
// the photo itself: upright, at the photo's size.
TEST(RenderReadBack, LatestImageIsUprightAtThePhotoSize) {
  rendertest::useBuildBundle();
  auto render = std::make_shared<KVRRender>();
  render->initContext(nullptr);
  ASSERT_TRUE(render->setInputImage(redTopPhoto(7, 5), nullptr));
  auto image = render->latestImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().width, 7);
  EXPECT_EQ(image->size().height, 5);
  // A row is 7 * 4 = 28 bytes, so the last of the five rows starts at byte 28 * 4 = 112.
  const std::vector<uint8_t> px = pixels(image);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[7 * 4 * 4 + 0], 0);  // bottom row blue
  EXPECT_EQ(px[7 * 4 * 4 + 2], 255);
  // Asking again must work too: reading back does not use up the rendered texture.
  EXPECT_EQ(render->latestImage()->size().width, 7);
}

}  // namespace
