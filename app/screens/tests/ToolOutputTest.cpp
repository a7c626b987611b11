// What the tools write to the library, taken through the screens as a user
// does, from photos whose parts are marked by colour so the file shows
// which part of the photo it kept.
#include "app/screens/BGColorViewController.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// An image from a function of the pixel giving unpremultiplied RGBA.
template <class F>
std::shared_ptr<UIImage> paint(size_t w, size_t h, F f) {
  std::vector<uint8_t> px(w * h * 4);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const std::array<int, 4> c = f(x, y);
      uint8_t* p = &px[(y * w + x) * 4];
      for (int i = 0; i < 3; ++i) p[i] = uint8_t(c[size_t(i)] * c[3] / 255);
      p[3] = uint8_t(c[3]);
    }
  CGContextRef c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(c), 1, UIImageOrientationUp);
}

// Red top-left, green top-right, blue bottom-left, yellow bottom-right.
const std::array<int, 3> kQuadrant[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
std::shared_ptr<UIImage> quadrants(size_t w, size_t h, int alpha) {
  return paint(w, h, [&](size_t x, size_t y) {
    const auto& q = kQuadrant[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
    return std::array<int, 4>{q[0], q[1], q[2], alpha};
  });
}

// Red and green run with x and y across the photo.
std::shared_ptr<UIImage> coordinates(size_t w, size_t h) {
  return paint(w, h, [&](size_t x, size_t y) {
    return std::array<int, 4>{int(x * 255 / (w - 1)), int(y * 255 / (h - 1)), 128, 255};
  });
}

class ToolOutput : public CaptureTest {
 protected:
  void putPng(const std::shared_ptr<UIImage>& img, const std::string& name) {
    const NSData png = UIImagePNGRepresentation(img);
    std::ofstream(pictures_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  // The crop screen with a photo picked from the pictures folder, the first
  // catalogue size chosen.
  std::shared_ptr<CropViewController> cropWithPicked(const std::shared_ptr<UIImage>& photo) {
    putPng(photo, "photo" + std::to_string(++picked_) + ".png");
    auto crop = push(std::make_shared<CropViewController>());
    driver.advance(0.2);
    driver.tap(crop->addBtn);
    EXPECT_TRUE(pickNewestPicture());
    driver.advance(0.5);
    EXPECT_NE(crop->imgView->image(), nullptr);
    return crop;
  }
  // Taps "保存" and answers the one file it added to the library.
  std::string saveOne() {
    const auto before = libraryFiles();
    auto button = driver.findByLabel("保存");
    EXPECT_NE(button, nullptr);
    if (!button) return {};
    driver.tap(button);
    driver.advance(1);
    std::vector<std::string> added;
    for (const auto& f : libraryFiles())
      if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
    EXPECT_EQ(added.size(), 1u);
    return added.empty() ? std::string() : added.front();
  }
  static CGSize pixelSize(const std::shared_ptr<UIImage>& img) {
    return CGSizeMake(double(CGImageGetWidth(img->CGImage())), double(CGImageGetHeight(img->CGImage())));
  }
  int picked_ = 0;
};

// After a drag or a pinch the saved piece is what the hole showed, at the
// spec's pixel size.
TEST_F(ToolOutput, CropSavesWhatTheHoleShows) {
  struct Case {
    const char* name;
    std::function<void(CGPoint)> gesture;
  } cases[] = {
      {"as placed", [](CGPoint) {}},
      {"dragged", [this](CGPoint m) { driver.drag({m, {m.x + 40, m.y + 30}}, 0.5); }},
      {"zoomed and dragged",
       [this](CGPoint m) {
         driver.pinch(m, 60, 150, 0.5);
         driver.drag({m, {m.x - 60, m.y - 30}}, 0.5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto crop = cropWithPicked(coordinates(600, 400));
    c.gesture(driver.screenCenterOf(crop->converView));
    driver.advance(1);
    auto shot = driver.screenshotImage();
    const CGRect hole = crop->converView->convertRectToView(crop->converView->cropRect, nullptr);
    const double k = double(CGImageGetWidth(shot->CGImage())) / Veloxa::w();
    auto saved = UIImage::imageWithContentsOfFile(saveOne());
    ASSERT_NE(saved, nullptr);
    const CGSize size = pixelSize(saved);
    EXPECT_EQ(size, CGSizeMake(double(crop->currentSelectedProduct->width_px()),
                               double(crop->currentSelectedProduct->height_px())));
    for (double fx : {0.05, 0.5, 0.95})
      for (double fy : {0.05, 0.5, 0.95}) {
        const auto out = pixel(saved, size_t(fx * size.width), size_t(fy * size.height));
        const auto shown = pixel(shot, size_t((hole.origin.x + fx * hole.size.width) * k),
                                 size_t((hole.origin.y + fy * hole.size.height) * k));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[size_t(i)], shown[size_t(i)], 3) << fx << "," << fy;
      }
  }
}

// A very small, a very large and a half-transparent photo: the piece is the
// spec's size, its corners in the photo's quadrants, its alpha kept.
TEST_F(ToolOutput, CropOfSmallLargeAndTransparentPhotos) {
  struct Case {
    size_t w, h;
    int alpha;
  } cases[] = {{8, 6, 255}, {3000, 4000, 255}, {400, 300, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " alpha " + std::to_string(c.alpha));
    auto crop = cropWithPicked(quadrants(c.w, c.h, c.alpha));
    const std::string file = saveOne();
    EXPECT_EQ(std::filesystem::path(file).extension(), ".png");
    auto saved = UIImage::imageWithContentsOfFile(file);
    ASSERT_NE(saved, nullptr);
    const CGSize size = pixelSize(saved);
    ASSERT_EQ(size, CGSizeMake(double(crop->currentSelectedProduct->width_px()),
                               double(crop->currentSelectedProduct->height_px())));
    const size_t W = size_t(size.width) - 1, H = size_t(size.height) - 1;
    const std::pair<size_t, size_t> corners[4] = {{0, 0}, {W, 0}, {0, H}, {W, H}};
    for (int q = 0; q < 4; ++q) {
      const auto p = pixel(saved, corners[q].first, corners[q].second);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[size_t(i)], kQuadrant[q][size_t(i)], 3) << "corner " << q;
      EXPECT_NEAR(p[3], c.alpha, 1) << "corner " << q;
    }
  }
}

// The saved JPEG has the photo's pixels and the size the line showed, for a
// one-pixel photo and a large one, at the lowest quality and at the top.
TEST_F(ToolOutput, CompressSavesThePhotosPixelsAtTheSizeShown) {
  struct Case {
    size_t w, h;
    int quality;
  } cases[] = {{1, 1, 1}, {1, 1, 100}, {3000, 4000, 1}, {3000, 4000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " q" + std::to_string(c.quality));
    auto screen = std::make_shared<KVRCompressViewController>();
    screen->setSourceImage(quadrants(c.w, c.h, 255));
    push(screen);
    screen->slider->setValue(c.quality);
    screen->slider->endEvent(screen->slider->value());
    driver.runUntilIdle();  // the size is counted on a worker
    const std::string line = screen->noticeLabel->text();
    const std::string file = saveOne();
    EXPECT_EQ(std::filesystem::path(file).extension(), ".jpg");
    auto saved = UIImage::imageWithContentsOfFile(file);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(pixelSize(saved), CGSizeMake(double(c.w), double(c.h)));
    EXPECT_EQ(line, "当前文件大小:" + KVRCompressViewController::sizeText(size_t(std::filesystem::file_size(file))));
    EXPECT_EQ(toastText(screen->view()), "保存成功");
  }
}

// A person whose edge fades out over 20 px, on a picker colour: every pixel
// of the PNG is the person laid over that colour, the edge ring included,
// for a small and a large photo.
TEST_F(ToolOutput, BackgroundColourMeetsASoftEdgeWithoutFringe) {
  const std::array<int, 3> colour{0, 128, 255};
  for (CGSize size : {CGSizeMake(120, 160), CGSizeMake(3000, 2000)}) {
    SCOPED_TRACE(size.width);
    const size_t w = size_t(size.width), h = size_t(size.height);
    auto person = paint(w, h, [&](size_t x, size_t y) {
      const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
      const double a = std::clamp((std::min(w, h) / 2.0 - d) / 20.0, 0.0, 1.0);
      return std::array<int, 4>{230, 40, 20, int(std::lround(255 * a))};
    });
    auto screen = std::make_shared<BGColorViewController>();
    screen->setSourceImage(person);
    push(screen);
    driver.advance(0.5);
    screen->changeCurrentColor(UIColor::colorWithRed(colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, 1));
    auto saved = UIImage::imageWithContentsOfFile(saveOne());
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(pixelSize(saved), size);
    const auto want = rgba(person), got = rgba(saved);
    int worst = 0;
    for (size_t i = 0; i < want.size(); i += 4) {
      const int a = want[i + 3];
      EXPECT_EQ(got[i + 3], 255);
      for (size_t k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(got[i + k] - (want[i + k] + colour[k] * (255 - a) / 255)));
    }
    EXPECT_LE(worst, 2);
  }
}

}  // namespace
namespace {
// In the picker the colour the background gets is the colour the square
// showed under the finger, for several hues and points across the square.
TEST_F(ToolOutput, PickerGivesTheColourShownUnderTheFinger) {
  auto screen = std::make_shared<BGColorViewController>();
  screen->setSourceImage(paint(120, 160, [](size_t, size_t) { return std::array<int, 4>{0, 0, 0, 0}; }));
  push(screen);
  driver.advance(0.5);
  driver.tap(screen->header->customBtn);
  driver.advance(0.5);
  ASSERT_TRUE(screen->huePicker->isShowing);
  auto slider = screen->huePicker->hueSlider;
  auto square = screen->huePicker->gradualColorPickView;
  const CGSize sq = square->bounds().size;
  const std::pair<double, double> points[] = {{0.7, 0.3}, {0.3, 0.6}, {0.5, 0.1}, {0.95, 0.05}, {0.1, 0.9}};
  for (double hue : {0.2, 0.5, 0.8}) {
    driver.tap(slider->convertPointToView({slider->bounds().size.width * hue, 20}, nullptr));
    driver.advance(0.3);
    for (const auto& [fx, fy] : points) {
      SCOPED_TRACE(std::to_string(hue) + " at " + std::to_string(fx) + "," + std::to_string(fy));
      const CGPoint p = square->convertPointToView({sq.width * fx, sq.height * fy}, nullptr);
      auto shot = driver.screenshotImage();
      const double k = double(CGImageGetWidth(shot->CGImage())) / Veloxa::w();
      const auto shown = pixel(shot, size_t(p.x * k), size_t(p.y * k));
      driver.tap(p);
      driver.advance(0.3);
      ASSERT_NE(screen->bg->backgroundColor(), nullptr);
      std::array<double, 4> got{};
      screen->bg->backgroundColor()->getRed(&got[0], &got[1], &got[2], &got[3]);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i] * 255, shown[i], 3) << "channel " << i;
    }
  }
}
}  // namespace
