#pragma once
// The edit screen pushed on a navigation controller with a prepared photo:
// the astronaut cut at the spec's 3 : 4 around the face, the person kept by
// a drawn matte (head and shoulders) and transparent elsewhere, and the face
// of testdata/faces/astronaut_106.json moved into the cut.
#include "app/edit/KVREditViewController.h"
#include "app/edit/tests/EditFixture.h"
#include "app/foundation/VantorProduct.h"
#include "platform/services/ProgressHUD.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

class EditScreenTest : public EditTest {
 protected:
  static constexpr double kCutW = 384, kCutH = 512;

  void SetUp() override {
    EditTest::SetUp();
    const std::string photo = std::string(KALMORA_CACHE_DIR) + "/photos/astronaut.png";
    if (!std::filesystem::exists(photo)) GTEST_SKIP() << "no astronaut.png in the cache";
    prepare(photo);
    product = std::make_shared<VantorProduct>();
    product->setName("一寸");
    product->setWidth_px(295);
    product->setHeight_px(413);
    nav = std::make_shared<VXNavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(nav);
    driver.runUntilIdle();
    screen = std::make_shared<KVREditViewController>();
    screen->setProduct(product);
    screen->setCroppedImage(cut);
    screen->setMattingImage(matte);
    screen->setFace(face);
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
  }
  void TearDown() override {
    screen = nullptr;
    nav = nullptr;
    EditTest::TearDown();
  }
  // Past the first render.
  void settle() { driver.advance(2); }

  // The cut, its matte and its face.
  void prepare(const std::string& photoPath) {
    auto source = UIImage::imageWithContentsOfFile(photoPath);
    ASSERT_TRUE(source);
    std::ifstream in(std::string(KALMORA_TESTDATA) + "/faces/astronaut_106.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    auto json = NSJSONSerialization::JSONObjectWithData(NSData(s.begin(), s.end()));
    ASSERT_TRUE(json);
    const Value& r = *json->objectForKey("face_rect");
    auto n = [&](size_t i) { return r.array()[i].doubleValue(); };
    const CGRect faceRect{{n(0), n(1)}, {n(2), n(3)}};
    const double x0 = std::clamp(CGRectGetMidX(faceRect) - kCutW / 2, 0.0, 512 - kCutW);
    const CGRect head =
        CGRectInset(CGRectOffset(faceRect, -x0, 0), -faceRect.size.width * 0.25, -faceRect.size.height * 0.3);
    const CGRect body = CGRectMake(head.origin.x - 60, CGRectGetMaxY(head) - 20, head.size.width + 120, kCutH);
    auto shape = [&](bool opaque) {
      UIGraphicsBeginImageContextWithOptions({kCutW, kCutH}, opaque, 1);
      CGContextRef c = UIGraphicsGetCurrentContext();
      UIColor::whiteColor()->setFill();
      CGContextFillEllipseInRect(c, head);
      CGContextFillRect(c, body);
      auto image = UIGraphicsGetImageFromCurrentImageContext();
      UIGraphicsEndImageContext();
      return image;
    };
    matte = shape(true);  // white person on black
    auto person = shape(false);
    UIGraphicsBeginImageContextWithOptions({kCutW, kCutH}, false, 1);
    source->drawInRect(CGRectMake(-x0, 0, 512, 512));
    person->drawInRect({0, 0, kCutW, kCutH}, kCGBlendModeDestinationIn, 1);
    cut = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();

    face = QVUFaceFeature::initWithImageSize({kCutW, kCutH});
    face->setFaceRect(CGRectOffset(faceRect, -x0, 0));
    auto numbers = std::make_shared<std::vector<double>>();
    for (const Value& p : json->objectForKey("points")->array()) {
      numbers->push_back((p.array()[0].doubleValue() - x0) / kCutW);
      numbers->push_back(p.array()[1].doubleValue() / kCutH);
    }
    face->setAllOrgPointNumbers(numbers);
    personBox = head;
  }

  std::shared_ptr<VantorProduct> product;
  std::shared_ptr<UIImage> cut, matte;
  std::shared_ptr<QVUFaceFeature> face;
  std::shared_ptr<VXNavigationController> nav;
  CGRect personBox{};  // the head, in the cut's pixels
  std::shared_ptr<KVREditViewController> screen;
};
