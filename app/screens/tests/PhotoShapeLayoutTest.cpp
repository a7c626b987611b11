// Layout on the screens a user walks with a photo size: on a narrow phone as
// on the usual one, no text runs into another view or onto the picture.
#include "app/screens/KVRHomeListCell.h"
#include "app/screens/KVRProductNoticeViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/services/BottomSheet.h"
#include "uikit/veloxa/Veloxa.h"

namespace {

struct Screen {
  const char* name;
  CGSize size;
  UIEdgeInsets safe;
};
const Screen kScreens[] = {
    {"320 x 568", {320, 568}, {20, 0, 0, 0}},
    {"375 x 667", {375, 667}, {20, 0, 0, 0}},
    {"375 x 812", {375, 812}, {44, 0, 34, 0}},
    {"414 x 896", {414, 896}, {44, 0, 34, 0}},
};

class NarrowScreens : public ScreenTest {
 protected:
  void TearDown() override {
    if (delegate_) UIApplication::sharedApplication()->setDelegate(nullptr);
    ScreenTest::TearDown();
    Veloxa::resetForTests();
  }
  // A fresh key window on a screen of this size, known to the app as its window.
  void useScreen(const Screen& s) {
    UIScreen::configure(s.size, 2, s.safe);
    Veloxa::resetForTests();
    window->setHidden(true);
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    rootView = root->view();
    if (!delegate_) {
      delegate_ = std::make_shared<UIApplicationDelegate>();
      UIApplication::sharedApplication()->setDelegate(delegate_);
    }
    delegate_->window = window;
    driver.runUntilIdle();
  }
  static CGRect inView(const UIView::Ref& v, const UIView::Ref& to) { return v->convertRectToView(v->bounds(), to); }
  std::shared_ptr<UIApplicationDelegate> delegate_;
};

// The tips sheet: picture, title, then the tips card, none over another and
// all on the sheet, however the tips wrap on the screen's width.
TEST_F(NarrowScreens, TipsSheetKeepsTheTitleAndTheTipsOffThePicture) {
  for (const auto& s : kScreens) {
    SCOPED_TRACE(s.name);
    useScreen(s);
    KVRProductNoticeViewController::presentFrom(root);
    driver.advance(0.5);
    auto container = std::dynamic_pointer_cast<BottomSheetController>(root->presentedViewController());
    ASSERT_TRUE(container);
    auto tips = std::dynamic_pointer_cast<KVRProductNoticeViewController>(container->content());
    ASSERT_TRUE(tips);
    auto title = std::dynamic_pointer_cast<UILabel>(driver.findByLabel("拍摄提示"));
    ASSERT_TRUE(title);
    auto sheet = tips->view();
    const CGRect picture = inView(tips->animationImgView, sheet), head = inView(title, sheet),
                 card = inView(tips->noticeLabel, sheet);
    EXPECT_GE(head.origin.y, CGRectGetMaxY(picture)) << "the title is on the picture";
    EXPECT_GE(card.origin.y, CGRectGetMaxY(head)) << "the tips are over the title";
    EXPECT_GE(card.size.height, tips->noticeLabel->intrinsicHeightForWidth(card.size.width)) << "the tips are cut";
    EXPECT_LE(CGRectGetMaxY(card), sheet->bounds().size.height - Veloxa::safeBottomHeight());
    EXPECT_LE(container->sheetHeight(), s.size.height) << "the sheet is taller than the screen";
    root->dismissViewControllerAnimated(false);
    driver.advance(0.5);
  }
}

std::shared_ptr<VantorProduct> product(const std::string& name, int64_t w, int64_t h, int64_t wmm, int64_t hmm,
                                       int64_t minBytes, int64_t maxBytes) {
  auto p = std::make_shared<VantorProduct>();
  p->setName(name);
  p->setWidth_px(w);
  p->setHeight_px(h);
  p->setWidth_mm(wmm);
  p->setHeight_mm(hmm);
  p->setDensity_ppi(300);
  p->setMin_bytes(minBytes);
  p->setMax_bytes(maxBytes);
  return p;
}

// A card is (screen width - 24) x 60 in every list. The size line, with the
// file-size range of the exam photos, stays left of the arrow and whole.
TEST_F(NarrowScreens, CardSizeLineStaysLeftOfTheArrow) {
  const std::shared_ptr<VantorProduct> specs[] = {
      product("一寸", 295, 413, 25, 35, 0, 0),
      product("国家公务员考试", 295, 413, 25, 35, 20480, 102400),
      product("英语四六级考试", 144, 192, 12, 16, 20480, 204800),
      product("美国签证", 600, 600, 51, 51, 0, 0),
  };
  for (const auto& s : kScreens) {
    useScreen(s);
    for (const auto& spec : specs) {
      SCOPED_TRACE(std::string(s.name) + " " + spec->name());
      auto cell = std::make_shared<KVRHomeListCell>(CGRectMake(12, 100, s.size.width - 24, 60));
      rootView->addSubview(cell);
      cell->fill(spec);
      cell->layoutIfNeeded();
      UIImageView* arrow = nullptr;
      for (auto& v : cell->subviews())
        if (auto iv = std::dynamic_pointer_cast<UIImageView>(v); iv && iv != cell->imgView()) arrow = iv.get();
      ASSERT_TRUE(arrow);
      const CGRect line = cell->detailLabel()->frame(), name = cell->nameLabel()->frame();
      EXPECT_LE(CGRectGetMaxX(line), arrow->frame().origin.x) << "the size line runs under the arrow";
      EXPECT_LE(CGRectGetMaxX(cell->markLabel()->frame()), arrow->frame().origin.x);
      EXPECT_LE(CGRectGetMaxX(name), arrow->frame().origin.x);
      // The whole line is drawn: at its own size, or shrunk by the label to fit.
      const CGFloat needed = cell->detailLabel()->intrinsicContentSize().width;
      const CGFloat shrink = cell->detailLabel()->adjustsFontSizeToFitWidth() ? cell->detailLabel()->minimumScaleFactor() : 1;
      EXPECT_LE(needed * shrink, line.size.width + 1e-9) << "the size line is cut";
      EXPECT_GE(cell->detailLabel()->font()->pointSize(), 11);
      cell->removeFromSuperview();
    }
  }
}

}  // namespace
