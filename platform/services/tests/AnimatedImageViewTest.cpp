#include "platform/services/AnimatedImageView.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/testing/GifBytes.h"
#include "platform/graphics/testing/JpegScans.h"
#include "platform/graphics/testing/RleBmpBytes.h"
#include "platform/services/tests/GifWriter.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QImageReader>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <malloc.h>
#include <unistd.h>

namespace {

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string dir = std::string(KALMORA_BUILD_DIR) + "/animated_image_test";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// Red 0.1 s, green 0.3 s, blue 0.2 s.
std::vector<uint8_t> threeFrames() { return giftest::makeGif(8, 6, {{0, 10}, {1, 30}, {2, 20}}); }

uint32_t firstPixel(const std::shared_ptr<UIImage>& image) {
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(image->CGImage()));
  return px.size() >= 4 ? uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 | px[3] : 0;
}

using AnimatedImageViewTest = UITest;

TEST_F(AnimatedImageViewTest, DecodesEveryFrameWithItsDelay) {
  const std::vector<uint8_t> gif = threeFrames();
  EXPECT_LT(gif.size(), 400u);
  std::string error = "stale";
  auto image = AnimatedImage::imageWithData(gif, &error);
  ASSERT_TRUE(image) << error;
  EXPECT_TRUE(error.empty());
  ASSERT_EQ(image->frameCount(), 3u);
  EXPECT_EQ(image->delays(), (std::vector<double>{0.1, 0.3, 0.2}));
  EXPECT_DOUBLE_EQ(image->totalDuration(), 0.6);
  EXPECT_EQ(image->size(), (CGSize{8, 6}));
  EXPECT_EQ(firstPixel(image->frames()[0]), 0xff0000ffu);
  EXPECT_EQ(firstPixel(image->frames()[1]), 0x00ff00ffu);
  EXPECT_EQ(firstPixel(image->frames()[2]), 0x0000ffffu);
  // A missing or tiny delay plays at the browsers' 0.1 s.
  auto quick = AnimatedImage::imageWithData(giftest::makeGif(2, 2, {{0, 0}, {1, 1}}));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->delays(), (std::vector<double>{0.1, 0.1}));
  // "@2x" in the file name gives the scale.
  auto retina = AnimatedImage::imageWithContentsOfFile(writeFile("tip@2x.gif", gif));
  ASSERT_TRUE(retina);
  EXPECT_EQ(retina->size(), (CGSize{4, 3}));
}

TEST_F(AnimatedImageViewTest, PlaysFramesByTheirDelaysInALoopWhileInAWindow) {
  auto view = std::make_shared<AnimatedImageView>(CGRect{{12, 12}, {351, 318.24}});
  view->setContentMode(UIViewContentModeScaleAspectFit);
  view->setAutoPlayAnimatedImage(true);
  rootView->addSubview(view);
  std::vector<std::string> calls;
  view->setImageWithURL(NSURL::fileURLWithPath(writeFile("tips.gif", threeFrames())), nullptr,
                        AnimatedImageLoadOptionSynchronous,
                        [&](const std::shared_ptr<AnimatedImage>& image, const std::string& error, const std::string& url) {
                          calls.push_back(error.empty() && image ? "ok" : error);
                          EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
                          view->startAnimating();
                        });
  ASSERT_EQ(calls, (std::vector<std::string>{"ok"}));
  ASSERT_TRUE(view->animatedImage());
  EXPECT_TRUE(view->isAnimating());

  // Frame shown after each step of virtual time: red until 0.1, green until
  // 0.4, blue until 0.6, then red again.
  struct Step {
    double advance;
    size_t frame;
  } steps[] = {{0.0, 0}, {0.05, 0}, {0.05, 1}, {0.29, 1}, {0.01, 2}, {0.2, 0}, {0.1, 1}, {0.3, 2}};
  double t = 0;
  for (const Step& s : steps) {
    driver.advance(s.advance);
    t += s.advance;
    EXPECT_EQ(view->currentFrameIndex(), s.frame) << "at " << t;
    EXPECT_EQ(view->image(), view->animatedImage()->frames()[s.frame]) << "at " << t;
  }
  driver.screenshotView(view, out("animated_image_view.png"));

  // Out of the window it pauses; back in it goes on from the frame it showed.
  view->removeFromSuperview();
  EXPECT_FALSE(view->isAnimating());
  driver.advance(1.0);
  EXPECT_EQ(view->currentFrameIndex(), 2u);
  rootView->addSubview(view);
  EXPECT_TRUE(view->isAnimating());
  driver.advance(0.2);
  EXPECT_EQ(view->currentFrameIndex(), 0u);

  // Stopped, it keeps its frame.
  view->stopAnimating();
  driver.advance(1.0);
  EXPECT_EQ(view->currentFrameIndex(), 0u);
  EXPECT_FALSE(view->isAnimating());
}

TEST_F(AnimatedImageViewTest, LoadsOnAWorkerWithoutTheSynchronousOption) {
  auto view = std::make_shared<AnimatedImageView>(CGRect{{0, 0}, {80, 60}});
  rootView->addSubview(view);
  view->setAutoPlayAnimatedImage(true);
  int done = 0;
  const std::string path = writeFile("async.gif", threeFrames());
  // The first load is superseded by the second: only the second completes.
  view->setImageWithURL(NSURL::fileURLWithPath(path), nullptr, AnimatedImageLoadOptionNone,
                        [&](const std::shared_ptr<AnimatedImage>&, const std::string&, const std::string&) { done += 100; });
  view->setImageWithURL(NSURL::fileURLWithPath(path), nullptr, AnimatedImageLoadOptionNone,
                        [&](const std::shared_ptr<AnimatedImage>& image, const std::string& error, const std::string&) {
                          EXPECT_TRUE(image) << error;
                          ++done;
                        });
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(view->image());
  driver.runUntilIdle();
  EXPECT_EQ(done, 1);
  ASSERT_TRUE(view->animatedImage());
  EXPECT_TRUE(view->isAnimating());  // auto-play
  driver.advance(0.1);
  EXPECT_EQ(view->currentFrameIndex(), 1u);
}

// Ending the process while loads run on workers is clean: the reader's
// statics outlive the last load, which exit waits for.
TEST_F(AnimatedImageViewTest, EndingTheProcessWhileLoadsRunOnWorkersIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = writeFile("exit-" + std::to_string(::getpid()) + ".gif",
                                     giftest::makeGif(64, 48, {{0, 10}, {1, 30}, {2, 20}}));
  EXPECT_EXIT(
      {
        const bool decoded = AnimatedImage::imageWithContentsOfFile(path) != nullptr;  // as the app has, long before
        auto view = std::make_shared<AnimatedImageView>(CGRect{{0, 0}, {80, 60}});
        for (int i = 0; i < 400; ++i)
          view->setImageWithURL(NSURL::fileURLWithPath(path), nullptr, AnimatedImageLoadOptionNone, nullptr);
        std::exit(decoded ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove(path);
}

TEST_F(AnimatedImageViewTest, BadFilesAndURLsFailWithAMessageAndAnEmptyView) {
  std::vector<uint8_t> gif = threeFrames();
  std::vector<uint8_t> garbage(gif.begin(), gif.begin() + 13);  // header and size only
  for (int i = 0; i < 60; ++i) garbage.push_back(uint8_t(i * 37 + 11));
  const std::vector<uint8_t> huge = GifBytes_make({.width = 20000, .height = 20000});
  const std::string missing = std::string(KALMORA_BUILD_DIR) + "/animated_image_test/none.gif";
  std::filesystem::remove(missing);

  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"corrupt GIF", NSURL::fileURLWithPath(writeFile("corrupt.gif", garbage)).absoluteString()},
      {"empty file", NSURL::fileURLWithPath(writeFile("empty.gif", {})).absoluteString()},
      {"text file", NSURL::fileURLWithPath(writeFile("text.gif", {'h', 'e', 'l', 'l', 'o'})).absoluteString()},
      {"too large", NSURL::fileURLWithPath(writeFile("huge.gif", huge)).absoluteString()},
      {"missing file", NSURL::fileURLWithPath(missing).absoluteString()},
      {"a folder", NSURL::fileURLWithPath(std::string(KALMORA_BUILD_DIR), true).absoluteString()},
      {"empty path", NSURL::fileURLWithPath("").absoluteString()},
      {"remote", "https://example.com/tips.gif"},
      {"no URL", "not a url"},
  };
  for (const Case& c : cases) {
    auto view = std::make_shared<AnimatedImageView>(CGRect{{0, 0}, {80, 60}});
    rootView->addSubview(view);
    view->setAutoPlayAnimatedImage(true);
    view->setAnimatedImage(AnimatedImage::imageWithData(gif));  // a picture from before goes
    int calls = 0;
    std::string message;
    view->setImageWithURL(c.url, nullptr, AnimatedImageLoadOptionNone,
                          [&](const std::shared_ptr<AnimatedImage>& image, const std::string& error, const std::string&) {
                            ++calls;
                            EXPECT_FALSE(image) << c.what;
                            message = error;
                          });
    driver.runUntilIdle();
    EXPECT_EQ(calls, 1) << c.what;
    EXPECT_FALSE(message.empty()) << c.what;
    EXPECT_FALSE(view->image()) << c.what;
    EXPECT_FALSE(view->animatedImage()) << c.what;
    EXPECT_FALSE(view->isAnimating()) << c.what;
    view->removeFromSuperview();
  }

  std::string error;
  EXPECT_FALSE(AnimatedImage::imageWithData(garbage, &error));
  EXPECT_FALSE(error.empty());
  // A file cut inside its second frame keeps the first.
  std::vector<uint8_t> cut(gif.begin(), gif.begin() + long(gif.size() * 2 / 3));
  auto partial = AnimatedImage::imageWithData(cut, &error);
  ASSERT_TRUE(partial) << error;
  EXPECT_GE(partial->frameCount(), 1u);
  EXPECT_LT(partial->frameCount(), 3u);
}

// Frames come out at the size of the logical screen, of which the reader
// reports only the frame's part ahead: the bounds hold for each frame and
// for all of them together as decoded.
TEST_F(AnimatedImageViewTest, FramesAreHeldToTheBoundsAtTheScreensSize) {
  struct Case {
    const char* what;
    uint16_t width, height;
    int frames;
    const char* error;
  } cases[] = {
      {"a screen wider than a frame may be", 20000, 1, 1, "the image is too large"},
      {"two screens past the memory bound", 16384, 2049, 2, "the animation is too large to keep in memory"},
      {"two screens that reach the memory bound", 16384, 2048, 2, ""},
      {"a screen larger than its frames", 9, 5, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> gif = GifBytes_make({.frames = c.frames, .width = c.width, .height = c.height});
    std::string error;
    auto image = AnimatedImage::imageWithData(gif, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(bool(image), *c.error == 0);
    if (image) {
      EXPECT_EQ(image->frameCount(), size_t(c.frames));
      EXPECT_EQ(image->size(), (CGSize{double(c.width), double(c.height)}));
    }
  }
}

// Qt's readers say so when asked for a picture beyond their allocation limit.
std::vector<std::string>* qtMessages = nullptr;
void keepQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (qtMessages) qtMessages->push_back(text.toStdString());
}

// A frame declaring far more pixels than the data after it can code is
// refused before the reader makes it: the reader's limit is set below the
// frame, and it is never asked. Frames the data can hold still decode.
TEST_F(AnimatedImageViewTest, AFrameLargerThanItsDataCanHoldIsRefusedBeforeItIsMade) {
  // A screen of w x h whose one frame fills it over two bytes of LZW data.
  auto claiming = [](uint16_t w, uint16_t h) {
    return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0,
                                2, 2, 0x44, 0x01, 0, 0x3B};
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> gif;
    bool decodes;
  } cases[] = {
      {"a frame of 4000 x 4000", claiming(4000, 4000), false},
      {"a second frame filling a screen of 1000 x 1000", [&] {
         std::vector<uint8_t> two = GifBytes_make({.frames = 1, .width = 1000, .height = 1000, .loop = false});
         const std::vector<uint8_t> big = claiming(1000, 1000);
         two.insert(two.end() - 1, big.begin() + 19, big.end() - 1);
         return two;
       }(), false},
      {"a frame of 64 x 64 over the same bytes", claiming(64, 64), true},
  };
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(4);
  std::vector<std::string> messages;
  qtMessages = &messages;
  const QtMessageHandler before = qInstallMessageHandler(keepQtMessage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::string error;
    auto image = AnimatedImage::imageWithData(c.gif, &error);
    EXPECT_EQ(bool(image), c.decodes) << error;
    EXPECT_EQ(error, c.decodes ? "" : "the image declares more pixels than its data can hold");
    for (const auto& m : messages) EXPECT_EQ(m.find("allocation limit"), std::string::npos) << m;
  }
  qInstallMessageHandler(before);
  qtMessages = nullptr;
  QImageReader::setAllocationLimit(limit);
}

// A run-length BMP decodes as a single frame whose pixels left unset by its
// runs are black, never what the memory held (the grey picture just before).
// A block fresh from the system reads as zeros, which would pass for cleared:
// while these decode, every block comes out of the allocator holding the grey
// index, as one the grey picture left would.
TEST_F(AnimatedImageViewTest, PixelsARunLengthBmpLeavesUnsetAreCleared) {
  struct Filled {
    Filled() { mallopt(M_PERTURB, 0xfe); }  // blocks handed out hold 0xfe ^ 0xff, index 1
    ~Filled() { mallopt(M_PERTURB, 0); }
  } filled;
  constexpr int w = 2000, h = 1500;
  std::string firstOfEachRow;
  for (int y = 0; y < h; ++y) firstOfEachRow += std::string("\x01\x01\0\0", 4);
  const std::vector<uint8_t> grey = RleBmp_make(w, h, 8, RleBmp_longRuns(w, h, 8));
  const std::vector<uint8_t> sparse = RleBmp_make(w, h, 8, firstOfEachRow + std::string("\0\1", 2));
  auto topRight = [](const std::shared_ptr<AnimatedImage>& image) {
    const auto img = image->posterImage();
    const NSData px = CGDataProviderCopyData(CGImageGetDataProvider(img->CGImage()));
    const size_t at = (CGImageGetWidth(img->CGImage()) - 1) * (CGImageGetBitsPerPixel(img->CGImage()) / 8);
    return at < px.size() ? int(px[at]) : -1;
  };
  for (int round = 0; round < 3; ++round) {
    auto before = AnimatedImage::imageWithData(grey);
    ASSERT_TRUE(before);
    EXPECT_EQ(topRight(before), 90);
    auto image = AnimatedImage::imageWithData(sparse);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frameCount(), 1u);
    EXPECT_EQ(topRight(image), 0);
  }
}

// A still JPEG decodes as a single frame unless it holds more scans than any
// encoder writes, which would keep the loading worker for seconds.
TEST_F(AnimatedImageViewTest, AJpegOfMoreScansThanTheBoundIsRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> jpeg;
    bool decodes;
  } cases[] = {
      {"eleven scans", JpegScans_make(64, 10), true},
      {"as many scans as the bound", JpegScans_make(64, gfx::kMaxJpegScans - 1), true},
      {"one scan more", JpegScans_make(64, gfx::kMaxJpegScans), false},
      {"twenty thousand scans", JpegScans_make(1024, 20000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto image = AnimatedImage::imageWithData(c.jpeg, &error);
    EXPECT_EQ(bool(image), c.decodes);
    EXPECT_EQ(error.empty(), c.decodes);
    if (image) {
      EXPECT_EQ(image->frameCount(), 1u);
    }
  }
}

}  // namespace

namespace {

// An animated image put together by hand follows the decoder's rules: a
// missing, tiny, negative or non-number delay plays at 0.1 s, and one with
// no frames shows nothing instead of reading past its frames.
TEST_F(AnimatedImageViewTest, AHandMadeImageKeepsToTheDelayRules) {
  auto decoded = AnimatedImage::imageWithData(threeFrames());
  ASSERT_TRUE(decoded);
  const auto& f = decoded->frames();
  struct Case {
    const char* what;
    std::vector<double> delays;
    std::vector<double> played;
  } cases[] = {
      {"no delays", {}, {0.1, 0.1, 0.1}},
      {"too few", {0.3}, {0.3, 0.1, 0.1}},
      {"zero, negative, not a number", {0, -1, NAN}, {0.1, 0.1, 0.1}},
      {"too many", {0.2, 0.3, 0.4, 0.5}, {0.2, 0.3, 0.4}},
      {"at and under the floor of 0.02 s", {0.02, 0.019, 0.05}, {0.02, 0.1, 0.05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = std::make_shared<AnimatedImage>(f, c.delays);
    EXPECT_EQ(image->delays(), c.played);
    auto view = std::make_shared<AnimatedImageView>(CGRect{{0, 0}, {80, 60}});
    rootView->addSubview(view);
    view->setAnimatedImage(image);
    view->startAnimating();
    ASSERT_TRUE(view->isAnimating());
    double t = 0;
    for (size_t i = 1; i <= 4; ++i) {
      t += c.played[(i - 1) % 3];
      driver.advance(c.played[(i - 1) % 3]);
      EXPECT_EQ(view->currentFrameIndex(), i % 3) << "at " << t;
    }
    view->removeFromSuperview();
  }

  auto none = std::make_shared<AnimatedImage>(std::vector<std::shared_ptr<UIImage>>{}, std::vector<double>{});
  EXPECT_EQ(none->frameCount(), 0u);
  EXPECT_FALSE(none->posterImage());
  EXPECT_EQ(none->size(), CGSizeZero);
  auto view = std::make_shared<AnimatedImageView>(CGRect{{0, 0}, {80, 60}});
  rootView->addSubview(view);
  view->setAutoPlayAnimatedImage(true);
  view->setAnimatedImage(none);
  EXPECT_FALSE(view->image());
  EXPECT_FALSE(view->isAnimating());
  driver.advance(1);
  // A single frame is a still picture: no timer runs for it.
  auto still = std::make_shared<AnimatedImage>(std::vector<std::shared_ptr<UIImage>>{f[0]}, std::vector<double>{0.1});
  view->setAnimatedImage(still);
  view->startAnimating();
  EXPECT_EQ(view->image(), f[0]);
  EXPECT_FALSE(view->isAnimating());
}

// Released while it plays, in or out of a window: the frame timer finds
// nothing to advance.
TEST_F(AnimatedImageViewTest, ReleasedWhilePlayingStopsTheTimer) {
  auto image = AnimatedImage::imageWithData(threeFrames());
  ASSERT_TRUE(image);
  auto view = std::make_shared<AnimatedImageView>(CGRect{{0, 0}, {80, 60}});
  rootView->addSubview(view);
  view->setAnimatedImage(image);
  view->startAnimating();
  driver.advance(0.05);
  std::weak_ptr<AnimatedImageView> weak = view;
  view->removeFromSuperview();
  view.reset();
  EXPECT_FALSE(weak.lock());
  driver.advance(1);
}

}  // namespace
