/*
 * Drives QVRender through photo input, render modes, suit clearing and frame hand-over, with a
 * recording library standing in for the makeup SDK. The fixture gives each test its own render by
 * setting an old system version before asking for the instance, then opens a 12 × 10 port. Tests
 * that need a picture load a photo together with a matte. Finished frames wait in a single slot:
 * renderToBuffer fills it, copyPixelBuffer empties it and hands over a buffer that the caller
 * releases. Two further tests, outside the fixture, check how instances are shared and the
 * plugin's plain record.
 */
#include "app/render/QvRenderSdkPlugin.h"
#include "app/render/QVRender.h"
#include "app/render/RenderBitmap.h"
#include "app/render/tests/RenderTestSupport.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/gl/testing/GLTestHarness.h"
#include "platform/ui/UIDevice.h"

namespace {

namespace gt = kalmora::gltest;

NSData pngOf(const gt::RGBAImage& px, double scale = 1) {
  auto image = renderbitmap::imageFromRGBA(px.pixels.data(), px.width, px.height);
  return UIImagePNGRepresentation(UIImage::imageWithCGImage(image->CGImage(), scale));
}

std::shared_ptr<UIImage> imageOf(const gt::RGBAImage& px, double scale = 1) {
  return UIImage::imageWithCGImage(renderbitmap::imageFromRGBA(px.pixels.data(), px.width, px.height)->CGImage(),
                                   scale);
}

// The first pixel of a BGRA frame as R, G, B.
std::array<int, 3> firstPixel(CVPixelBufferRef b) {
  // The base address is valid only while the buffer is locked, so the three bytes are copied out
  // before the unlock.
  CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
  const auto* p = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(b));
  std::array<int, 3> rgb{p[2], p[1], p[0]};
  CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
  return rgb;
}

class LegacyRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before getRenderInstance: under 12.4 each call makes a new render, so no
    // state carries over from one test to the next.
    UIDevice::currentDevice()->setSystemVersionForTests("12.4");
    render = QVRender::getRenderInstance();
    ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [this] { ++frames; }));
    sdk = library.last;
    ASSERT_TRUE(sdk);
  }
  void TearDown() override {
    // The frame callback captures this, so the render is let go while the fixture's members still
    // exist.
    render.reset();
    UIDevice::resetForTests();
  }
  // A photo with a matte handed in: no matting runs.
  bool loadPhoto() {
    // All three images have the port's 12 × 10 size.
    return render->setInputImage(pngOf(gt::RGBAImage::noise(12, 10, 1)),
                                 pngOf(gt::RGBAImage::filled(12, 10, 255, 255, 255, 255)),
                                 pngOf(gt::RGBAImage::filled(12, 10, 0, 0, 255, 255)));
  }

  // Declared first, so it is built before the render and the SDK record and destroyed after them.
  rendertest::RecordingLibrary library;
  std::shared_ptr<QVRender> render;
  std::shared_ptr<rendertest::RecordingMakeupSDK> sdk;
  int frames = 0;
};

TEST(LegacyRenderInstance, SharedOnlyAboveVersion12) {
  rendertest::RecordingLibrary library;
  struct Row {
    const char* version;
    bool shared;
  };
  // The version is looked at on each getRenderInstance call, so one process can go through all the
  // rows. "16" and "100" count as not shared although both numbers are above 12.
  for (const Row& r : {Row{"13.1", true}, Row{"12.4", false}, Row{"6.1.0-18-amd64", false}, Row{"16", false},
                       Row{"100", false}, Row{"17.0.1", true}}) {  // "100": fewer than 4 characters
    UIDevice::currentDevice()->setSystemVersionForTests(r.version);
    auto a = QVRender::getRenderInstance(), b = QVRender::getRenderInstance();
    EXPECT_EQ(a == b, r.shared) << r.version;
    EXPECT_EQ(a->isIOS13(), r.shared) << r.version;
  }
  // The shared one keeps its bridge through disposeSDK; others drop it.
  UIDevice::currentDevice()->setSystemVersionForTests("13.1");
  auto shared = QVRender::getRenderInstance();
  shared->initSDKs(CGSizeZero);
  shared->disposeSDK();
  EXPECT_TRUE(shared->pMakeupManager());
  UIDevice::currentDevice()->setSystemVersionForTests("12.4");
  auto own = QVRender::getRenderInstance();
  own->initSDKs(CGSizeZero);
  own->disposeSDK();
  EXPECT_FALSE(own->pMakeupManager());
  UIDevice::resetForTests();
}

TEST_F(LegacyRender, InputWithAMatteRendersInModeThreeAndKeepsTheMatte) {
  // Input with no image at all is refused and leaves the state alone: no source texture, and the
  // mode still 1, from which the load below starts.
  EXPECT_FALSE(render->setInputImage(std::nullopt, std::nullopt, NSData()));
  EXPECT_FALSE(render->pTextureManager()->srcTexture());
  EXPECT_EQ(render->pRenderParams()->renderMode(), 1u);
  ASSERT_TRUE(loadPhoto());
  EXPECT_EQ(render->pRenderParams()->renderMode(), 3u);  // mode 1 builds the thin matte and leaves 3
  const auto& holder = render->pTextureManager();
  ASSERT_TRUE(holder->thinMaskTexture());
  EXPECT_NE(holder->thinMaskTexture()->tid(), 0u);
  EXPECT_EQ(holder->srcTexture()->width(), 12);
  EXPECT_GE(frames, 1);
  ASSERT_TRUE(render->latestImage());
  EXPECT_EQ(render->latestImage()->size().width, 12);
  // The matte stays: a second preparation runs no matting (which has no model here).
  EXPECT_TRUE(render->preProgressImage(imageOf(gt::RGBAImage::noise(12, 10, 2))));
  // A second input with a matte replaces matte and background.
  const GLuint oldMask = holder->maskTexture()->tid();
  ASSERT_TRUE(loadPhoto());
  EXPECT_NE(holder->maskTexture()->tid(), 0u);
  // glIsTexture asks the current context, so the render's own context has to be current here.
  EAGLContext::setCurrentContext(render->context());
  // GL may give a freed name to the next texture. Equal names therefore prove nothing, and the old
  // one is checked for deletion only when the new one differs.
  if (holder->maskTexture()->tid() != oldMask) {
    EXPECT_FALSE(glIsTexture(oldMask));
  }
}

TEST_F(LegacyRender, ModesAndMissingPieces) {
  EXPECT_FALSE(render->getMergeVantorImage());  // no matte yet
  ASSERT_TRUE(loadPhoto());
  // With the matte now loaded, a refusal can only come from the mode: 4 gives no merged image,
  // while 0 does.
  render->pRenderParams()->setRenderMode(4);
  EXPECT_FALSE(render->getMergeVantorImage());
  render->pRenderParams()->setRenderMode(0);
  EXPECT_TRUE(render->getMergeVantorImage());
  EXPECT_TRUE(render->changeRenderMode(0));
  EXPECT_NE(render->pTextureManager()->srcMergeWithMaskTexture()->tid(), 0u);
  EXPECT_TRUE(render->changeRenderMode(2));
  EXPECT_TRUE(render->setPaintMaskImageData(std::nullopt));
  // A missing paint mask is accepted, but bytes that do not decode as an image are refused.
  EXPECT_FALSE(render->setPaintMaskImageData(NSData{1, 2, 3}));
  EXPECT_TRUE(render->setPaintMaskImageData(pngOf(gt::RGBAImage::filled(12, 10, 255, 0, 0, 255))));
  EXPECT_TRUE(render->setBackgroundColorWith(NSData{9, 9}));  // undecodable: an empty texture, still renders
  EXPECT_NE(render->pTextureManager()->bgColorTexture()->tid(), 0u);
  EXPECT_TRUE(render->makeForRaw());
}

TEST_F(LegacyRender, ClearSuitsEndsInItsModeWithOneNewFrame) {
  ASSERT_TRUE(loadPhoto());
  render->changeRenderMode(2);
  // Takes away any frame left by the load and the mode change, so that the copy after clearSuits
  // can only return a frame made by it. Releasing a null buffer does nothing.
  CVPixelBufferRelease(render->copyPixelBuffer());
  render->clearSuits();
  EXPECT_EQ(render->pRenderParams()->renderMode(), 2u);
  CVPixelBufferRef frame = render->copyPixelBuffer();
  ASSERT_TRUE(frame);
  EXPECT_EQ(CVPixelBufferGetWidth(frame), 12u);
  CVPixelBufferRelease(frame);
  // The copy above emptied the slot, so a second frame here would mean that clearSuits left more
  // than one.
  EXPECT_FALSE(render->copyPixelBuffer());
  EXPECT_FALSE(render->isMaking());
}

// The slot holds one frame and the newest wins: red is followed by green before anyone copies, so
// only green comes out and the next copy is null.
TEST_F(LegacyRender, OfTwoFramesOnlyTheSecondIsKept) {
  render->renderToBuffer(imageOf(gt::RGBAImage::filled(6, 4, 255, 0, 0, 255)));
  EXPECT_TRUE(render->isMaking());
  render->renderToBuffer(imageOf(gt::RGBAImage::filled(6, 4, 0, 255, 0, 255)));
  CVPixelBufferRef frame = render->copyPixelBuffer();
  ASSERT_TRUE(frame);
  EXPECT_EQ(firstPixel(frame), (std::array<int, 3>{0, 255, 0}));
  CVPixelBufferRelease(frame);
  EXPECT_FALSE(render->copyPixelBuffer());
  // An image too small to give a buffer is no frame: the slot keeps the last.
  render->renderToBuffer(imageOf(gt::RGBAImage::filled(6, 4, 0, 0, 255, 255)));
  render->renderToBuffer(imageOf(gt::RGBAImage::filled(1, 1, 9, 9, 9, 255), 2));  // 0.5 × 0.5 points
  frame = render->copyPixelBuffer();
  ASSERT_TRUE(frame);
  EXPECT_EQ(firstPixel(frame), (std::array<int, 3>{0, 0, 255}));
  CVPixelBufferRelease(frame);
  // The slot is already empty after the copy above, so this shows that a null image puts nothing
  // into it.
  render->renderToBuffer(nullptr);
  EXPECT_FALSE(render->isMaking());
  // Disposal empties the slot.
  render->renderToBuffer(imageOf(gt::RGBAImage::filled(6, 4, 1, 2, 3, 255)));
  render->disposeTextures();
  EXPECT_FALSE(render->copyPixelBuffer());
}

// The test thread produces 200 frames while the consumer polls the same slot without waiting, so
// frames may be overwritten before they are taken.
TEST_F(LegacyRender, AConsumerOnAnotherThreadGetsEachFrameOnce) {
  std::atomic<bool> done{false};
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    while (!done.load()) {
      if (CVPixelBufferRef f = render->copyPixelBuffer()) {
        EXPECT_EQ(CVPixelBufferGetWidth(f), 6u);
        CVPixelBufferRelease(f);
        ++taken;
      }
    }
  });
  const auto image = imageOf(gt::RGBAImage::filled(6, 4, 10, 20, 30, 255));
  for (int i = 0; i < 200; ++i) render->renderToBuffer(image);
  // Set only after the last frame is produced. The consumer may see it and stop with that frame
  // still in the slot, which is why the slot is drained after the join.
  done = true;
  consumer.join();
  int rest = 0;
  while (CVPixelBufferRef f = render->copyPixelBuffer()) {
    CVPixelBufferRelease(f);
    ++rest;
  }
  // At most one frame can be left over. Taken and left together cannot pass 200, or some frame was
  // delivered twice; 150 taken and 1 left means 49 were overwritten. The lower bound is just 1
  // because only the last frame is sure to survive.
  EXPECT_LE(rest, 1);
  EXPECT_LE(taken.load() + rest, 200);
  EXPECT_GE(taken.load() + rest, 1);
}

TEST(LegacyPlugin, IsAPlainRecord) {
  QvRenderSdkPlugin p;
  p.setTextureID(42);
  p.setMPath("/tmp/x");
  // Writes through the returned reference, so the entry must show up in renders(); a size of 1
  // also shows that the map started empty.
  p.mutableRenders()["a"] = 1;
  EXPECT_EQ(p.textureID(), 42);
  EXPECT_EQ(p.mPath(), "/tmp/x");
  EXPECT_EQ(p.renders().size(), 1u);
}

}  // namespace
