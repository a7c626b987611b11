#pragma once
// The edit screen pushed on a navigation controller with a prepared photo:
// the astronaut cut at the spec's 3 : 4 around the face, the person kept by
// a drawn matte (head and shoulders) and transparent elsewhere, and the face
// of testdata/faces/astronaut_106.json moved into the cut.
#include "app/edit/KVREditViewController.h"
#include "app/edit/tests/EditDriving.h"
#include "app/edit/tests/EditFixture.h"
#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRSaveViewController.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/services/ProgressHUD.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    screen = newScreen();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
  }
  // A new edit screen of the prepared photo, not yet shown.
  std::shared_ptr<KVREditViewController> newScreen() const {
    auto s = std::make_shared<KVREditViewController>();
    s->setProduct(product);
    s->setCroppedImage(cut);
    s->setMattingImage(matte);
    s->setFace(face);
    return s;
  }
  void TearDown() override {
    screen = nullptr;
    nav = nullptr;
    EditTest::TearDown();
  }
  // Past the first render.
  void settle() { driver.advance(2); }
  // The edit screen's taps logged so far under one name.
  size_t clicks(const std::string& value) {
    size_t n = 0;
    for (const auto& e : events())
      n += e.name == "click_event" && e.params.at("event_class") == "KVREditViewController" &&
           e.params.at("value") == value;
    return n;
  }
  // Its "保存" taps, and its returns to the main bar.
  size_t saveClicks() { return clicks("保存"); }
  size_t returns() { return clicks("主界面"); }
  // The screen's parts the tests drive.
  std::shared_ptr<KVREditToolBar> bar() { return screen->toolbar(); }
  std::shared_ptr<KVREditCanvas> canvas() { return screen->canvas(); }
  std::shared_ptr<KVRRender> render() { return KVRRender::getRenderInstance(); }
  KVREditParamModel& param() { return screen->viewModel()->param; }
  void open(const std::shared_ptr<UIButton>& function) { EditDriving_open(driver, function); }
  // The save sheet, once presented.
  std::shared_ptr<KVRSaveViewController> saveSheet() {
    for (auto& v : driver.allViews())
      if (auto r = v->nextResponder())
        if (auto sheet = std::dynamic_pointer_cast<KVRSaveViewController>(r)) return sheet;
    return nullptr;
  }
  // Done tapped: the photo the save sheet was handed.
  std::shared_ptr<UIImage> save() {
    driver.tap(screen->doneBtn());
    driver.advance(1);
    auto sheet = saveSheet();
    return sheet ? sheet->image() : nullptr;
  }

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
    // Head (with the hair above the face box), neck and shoulders.
    const CGRect f = CGRectOffset(faceRect, -x0, 0);
    const double cx = CGRectGetMidX(f);
    const CGRect head = CGRectMake(cx - f.size.width * 0.66, f.origin.y - f.size.height * 0.42, f.size.width * 1.32,
                                   f.size.height * 1.55);
    auto shape = [&](bool opaque) {
      UIGraphicsBeginImageContextWithOptions({kCutW, kCutH}, opaque, 1);
      UIColor::whiteColor()->setFill();
      UIBezierPath::bezierPathWithOvalInRect(head)->fill();
      auto body = UIBezierPath::bezierPath();
      const double neckY = CGRectGetMaxY(f) + 10, w = f.size.width;
      body->moveToPoint({cx - w * 0.3, CGRectGetMaxY(f) - 20});
      body->addLineToPoint({cx - w * 0.3, neckY});
      body->addCurveToPoint({12, neckY + 90}, {cx - w * 0.9, neckY + 20}, {20, neckY + 30});
      body->addLineToPoint({0, kCutH});
      body->addLineToPoint({kCutW, kCutH});
      body->addLineToPoint({kCutW - 12, neckY + 90});
      body->addCurveToPoint({cx + w * 0.3, neckY}, {kCutW - 20, neckY + 30}, {cx + w * 0.9, neckY + 20});
      body->addLineToPoint({cx + w * 0.3, CGRectGetMaxY(f) - 20});
      body->closePath();
      body->fill();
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
    face->setFaceRect(f);
    auto numbers = std::make_shared<std::vector<double>>();
    for (const Value& p : json->objectForKey("points")->array()) {
      numbers->push_back((p.array()[0].doubleValue() - x0) / kCutW);
      numbers->push_back(p.array()[1].doubleValue() / kCutH);
    }
    face->setAllOrgPointNumbers(numbers);
    personBox = head;
  }

  // One pixel of RGBA bytes `w` wide, and its comparisons and text.
  struct Px {
    int r, g, b, a;
  };
  static Px at(const std::vector<uint8_t>& px, size_t w, double x, double y) {
    const uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  static bool close(Px p, Px q, int tolerance) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
  }
  static std::string str(Px p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
  }
  void closeSheet() {
    screen->dismissViewControllerAnimated(false, nullptr);
    driver.advance(1);
  }
  // A screen point of the painting canvas for a fraction of the photo.
  CGPoint onPhoto(double u, double v) {
    auto b = canvas()->brushView;
    const CGSize s = b->bounds().size;
    return b->convertPointToView({u * s.width, v * s.height}, nullptr);
  }

  std::shared_ptr<VantorProduct> product;
  std::shared_ptr<UIImage> cut, matte;
  std::shared_ptr<QVUFaceFeature> face;
  std::shared_ptr<VXNavigationController> nav;
  CGRect personBox{};  // the head, in the cut's pixels
  std::shared_ptr<KVREditViewController> screen;
};
